// A small client of headless Chromium's DevTools protocol, for the page's tests and its speed
// measure.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kTimeoutMs = 120000; // a limit against a hung browser, not a measure of speed

// A small DevTools client: one page target, commands answered by id, events by name.
class DevTools {
    // The protocol over a pipe (fds 3 and 4, messages ended by a zero byte): no port to find,
    // and no WebSocket, which Debian's node lacks.
    static async launch(browser = '/usr/bin/chromium') {
        const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-chromium-'));
        const child = spawn(browser, ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
            '--no-first-run', '--disable-background-networking', '--disable-component-update',
            '--disable-sync', `--user-data-dir=${profile}`, '--remote-debugging-pipe',
            '--window-size=1000,800', 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
        const tools = new DevTools(child, profile);
        const { targetInfos } = await tools.send('Target.getTargets');
        const page = targetInfos.find((t) => t.type === 'page');
        tools.session = (await tools.send('Target.attachToTarget', { targetId: page.targetId, flatten: true })).sessionId;
        await tools.send('Page.enable');
        await tools.send('Runtime.enable');
        return tools;
    }
    constructor(child, profile) {
        Object.assign(this, { child, profile, nextId: 1, waiting: new Map(), listeners: [] });
        let pending = Buffer.alloc(0);
        child.stdio[4].on('data', (data) => {
            pending = Buffer.concat([pending, data]);
            for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
                this.receive(JSON.parse(pending.subarray(0, end).toString('utf8')));
                pending = pending.subarray(end + 1);
            }
        });
        child.on('exit', () => {
            for (const { reject } of this.waiting.values()) reject(new Error('chromium ended'));
        });
    }
    receive(message) {
        if (message.id && this.waiting.has(message.id)) {
            const { resolve, reject } = this.waiting.get(message.id);
            this.waiting.delete(message.id);
            message.error ? reject(new Error(message.error.message)) : resolve(message.result);
        } else if (message.method) {
            for (const listener of this.listeners) listener(message);
        }
    }
    send(method, params = {}) {
        const id = this.nextId++;
        const message = { id, method, params };
        if (this.session && !method.startsWith('Target.')) message.sessionId = this.session;
        this.child.stdio[3].write(JSON.stringify(message) + '\0');
        return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
    }
    async evaluate(expression) {
        const { result, exceptionDetails } = await this.send('Runtime.evaluate',
            { expression, awaitPromise: true, returnByValue: true });
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
        return result.value;
    }
    // Polls until the expression is true: the page's own progress, with no fixed wait.
    async until(expression, what) {
        const started = Date.now();
        while (!(await this.evaluate(expression))) {
            if (Date.now() - started > kTimeoutMs) throw new Error('timed out waiting for ' + what);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }
    async open(url) {
        const { errorText } = await this.send('Page.navigate', { url });
        if (errorText) throw new Error(`${url}: ${errorText}`);
        await this.until("document.readyState === 'complete' && typeof TrelvaneEngine === 'object'", 'the page');
    }
    async center(id) {
        return this.evaluate(`(() => { const b = document.getElementById('${id}').getBoundingClientRect();
            return [b.left + b.width / 2, b.top + b.height / 2]; })()`);
    }
    async click(id) {
        const [x, y] = await this.center(id);
        for (const type of ['mousePressed', 'mouseReleased'])
            await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: 1, clickCount: 1 });
    }
    async key(key, code, keyCode) {
        for (const type of ['rawKeyDown', 'keyUp'])
            await this.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode });
    }
    text(id) {
        return this.evaluate(`document.getElementById('${id}').textContent`);
    }
    // The profile goes once the browser has ended; its helper processes may still be writing
    // it for a moment, so the removal is retried, and a leftover folder fails no test.
    async close() {
        const ended = new Promise((resolve) => this.child.on('exit', resolve));
        await Promise.race([this.send('Browser.close').catch(() => {}), ended]);
        await ended;
        try {
            fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
        } catch (error) {
            console.error(`left ${this.profile}: ${error.message}`);
        }
    }
}

module.exports = { DevTools, kTimeoutMs };

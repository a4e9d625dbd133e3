// The page in headless Chromium, driven over the DevTools protocol as a person would use it:
// links with steps=N against trelvane-batch, then clicks, keys and painting on the form.
// Usage: node page_test.js BUILD_WEB_DIR TRELVANE_BATCH [CHROMIUM]
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const { DevTools, kTimeoutMs } = require('./devtools.js');

const [buildWeb, batch, browser = '/usr/bin/chromium'] = process.argv.slice(2);

// Links against the batch runner: seed and options as a teacher would share them.
const kLinks = [
    ['defaults', 'seed=7&steps=1000'],
    ['roulette', 'seed=3&steps=1500&selection=roulette'],
    ['diffusion', 'seed=11&steps=600&diffuse=1'],
    ['roulette with diffusion, small cells', 'seed=5&steps=500&selection=roulette&diffuse=1&cell-size=3&agents=800'],
    ['every control moved', 'seed=42&steps=300&angle=90&wiggle=10&strength=80&evaporation=0.05&sniff=5&visibility=20&knows-center=1'],
];

function batchArgs(query) {
    const args = [];
    for (const [name, value] of new URLSearchParams(query)) {
        if (value === '1' && (name === 'diffuse' || name === 'knows-center')) args.push('--' + name);
        else if (value !== '0' || !(name === 'diffuse' || name === 'knows-center')) args.push('--' + name, value);
    }
    return args;
}

// The count that the chart plotted last: the last row of --counts.
function batchLastCount(query) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-page-')), 'counts.csv');
    execFileSync(batch, [...batchArgs(query), '--counts', file]);
    const rows = fs.readFileSync(file, 'utf8').trim().split('\n');
    fs.rmSync(path.dirname(file), { recursive: true });
    return rows[rows.length - 1].split(',')[1];
}

// trelvane-batch's last count after going on from a world file for some steps.
function batchLastCountFrom(worldFile, steps) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-page-')), 'counts.csv');
    execFileSync(batch, ['--load', worldFile, '--steps', String(steps), '--counts', file]);
    const rows = fs.readFileSync(file, 'utf8').trim().split('\n');
    fs.rmSync(path.dirname(file), { recursive: true });
    return rows[rows.length - 1].split(',')[1];
}

// A world file with its zlib stream replaced, signed again: what a crafted file looks like.
function withStream(world, stream) {
    const body = Buffer.concat([world.subarray(0, 44), stream]);
    body.writeBigUInt64LE(BigInt(4 + stream.length), 32);
    return Buffer.concat([body, crypto.createHash('sha256').update(body).digest()]);
}

function serve(folder) {
    folder = path.resolve(folder);
    const server = http.createServer((request, response) => {
        const name = path.join(folder, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
        const file = name.endsWith('/') ? path.join(name, 'index.html') : name;
        if (!file.startsWith(folder) || !fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
    const server = await serve(buildWeb);
    const base = `http://127.0.0.1:${server.address().port}/`;
    const tools = await DevTools.launch(browser);
    if (process.env.TRELVANE_TRACE) {
        const send = tools.send.bind(tools);
        tools.send = async (method, params) => { const r = await send(method, params); console.error('>', method, JSON.stringify(params).slice(0, 120), JSON.stringify(r).slice(0, 200)); return r; };
    }
    let failures = 0;
    const check = async (name, test) => {
        try {
            await test();
            console.log('ok: ' + name);
        } catch (error) {
            ++failures;
            console.log(`FAILED: ${name}: ${error.message}`);
        }
    };
    const openLink = async (url) => {
        await tools.open(url);
        await tools.until("document.body.dataset.stepsDone === '1' || /not|no world/.test(document.getElementById('message').textContent)", 'the steps');
        assert.equal(await tools.text('message'), '');
    };
    try {
        for (const [name, query] of kLinks) {
            await check(`link: ${name}`, async () => {
                await openLink(base + '?' + query);
                const steps = new URLSearchParams(query).get('steps');
                assert.equal(await tools.text('timesteps'), steps);
                assert.equal(await tools.text('count'), batchLastCount(query));
            });
        }
        await check('link from a file', async () => {
            const query = 'seed=7&steps=200&selection=roulette';
            await openLink('file://' + path.resolve(buildWeb, 'index.html') + '?' + query);
            assert.equal(await tools.text('count'), batchLastCount(query));
        });
        await check('a bad link value is refused with its reason, the rest applies', async () => {
            await tools.open(base + '?seed=7&steps=10&evaporation=2&agents=50');
            await tools.until("document.body.dataset.stepsDone === '1'", 'the steps');
            assert.match(await tools.text('message'), /evaporation: '2' is not a rate/);
            assert.equal(await tools.text('count'), batchLastCount('seed=7&steps=10&agents=50'));
        });
        await check('one step, then start / stop', async () => {
            await openLink(base + '?seed=7&steps=5');
            await tools.click('B_oneStep');
            await tools.until("document.getElementById('timesteps').textContent === '6'", 'step 6');
            assert.equal(await tools.text('count'), batchLastCount('seed=7&steps=6'));
            await tools.click('B_stop');
            await tools.until("Number(document.getElementById('timesteps').textContent) > 20", 'the run');
            await tools.click('B_stop');
            assert.equal(await tools.text('runStatus'), 'paused');
        });
        await check('the + key chooses fast, which runs and draws', async () => {
            await openLink(base + '?seed=7&steps=1');
            await tools.evaluate("document.getElementById('B_stop').focus()");
            await tools.key('+', 'Equal', 187);
            assert.equal(await tools.evaluate("document.getElementById('speed').value"), 'fast');
            await tools.click('B_stop');
            assert.equal(await tools.text('runStatus'), 'fast');
            await tools.until("Number(document.getElementById('timesteps').textContent) > 200", 'the fast run');
            await tools.click('B_stop');
            const steps = await tools.text('timesteps');
            assert.equal(await tools.text('count'), batchLastCount(`seed=7&steps=${steps}`));
        });
        await check('keys move a scroll bar, and a new setup from a typed seed', async () => {
            await openLink(base + '?seed=7&steps=1');
            await tools.evaluate("document.getElementById('TrB_thresh').focus()");
            await tools.key('ArrowRight', 'ArrowRight', 39);
            await tools.key('ArrowRight', 'ArrowRight', 39);
            assert.equal(await tools.text('Lbl_B'), '47 Grad');
            await tools.evaluate("document.getElementById('seed').value = '9'");
            await tools.click('setupWithSeed');
            assert.equal(await tools.text('timesteps'), '0');
            assert.equal(await tools.text('seedStatus'), 'seed 9');
            await tools.click('B_oneStep');
            await tools.click('B_oneStep');
            await tools.until("document.getElementById('timesteps').textContent === '2'", 'step 2');
            assert.equal(await tools.text('count'), batchLastCount('seed=9&steps=2&angle=47'));
        });
        await check('painting with the mouse marks cells', async () => {
            await openLink(base + '?seed=7&steps=1');
            const before = Number(await tools.text('count'));
            const [x, y] = await tools.center('ZeichenPanel');
            await tools.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: x - 150, y, button: 'left', buttons: 1, clickCount: 1 });
            for (let dx = -150; dx <= 150; dx += 3)
                await tools.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: x + dx, y, button: 'left', buttons: 1 });
            await tools.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: x + 150, y, button: 'left', buttons: 1, clickCount: 1 });
            await tools.click('B_oneStep');
            await tools.until("document.getElementById('timesteps').textContent === '2'", 'step 2');
            assert.ok(Number(await tools.text('count')) > before + 40, 'a painted line counts');
        });
        await check('copy link gives a link to the same world', async () => {
            await openLink(base + '?seed=12&steps=3&selection=roulette&wiggle=60');
            let prompted = null;
            tools.listeners.push((message) => {
                if (message.method === 'Page.javascriptDialogOpening') {
                    prompted = message.params.defaultPrompt;
                    tools.send('Page.handleJavaScriptDialog', { accept: false });
                }
            });
            await tools.send('Browser.grantPermissions', { origin: base.slice(0, -1), permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'] }).catch(() => {});
            await tools.click('copyLink');
            await tools.until("document.getElementById('message').textContent !== '' || true", 'copy');
            let link = null;
            for (let i = 0; i < 100 && !link; ++i) {
                link = prompted || (await tools.text('message')) === 'The link is copied.' && await tools.evaluate('navigator.clipboard.readText()').catch(() => null);
                if (!link) await new Promise((resolve) => setTimeout(resolve, 50));
            }
            assert.ok(link, 'a link was given');
            const query = new URL(link).searchParams;
            assert.equal(query.get('seed'), '12');
            assert.equal(query.get('selection'), 'roulette');
            assert.equal(query.get('wiggle'), '60');
            query.set('steps', '50');
            await openLink(base + '?' + query);
            assert.equal(await tools.text('count'), batchLastCount(query.toString()));
        });
        await check('save world with Ctrl+S from a file page: trelvane-batch goes on with it', async () => {
            const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-downloads-'));
            try {
                await tools.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
                await openLink('file://' + path.resolve(buildWeb, 'index.html') + '?seed=21&steps=400&diffuse=1&agents=250');
                await tools.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 's', code: 'KeyS', windowsVirtualKeyCode: 83, modifiers: 2 });
                await tools.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 's', code: 'KeyS', windowsVirtualKeyCode: 83, modifiers: 2 });
                const name = 'trelvane-21-400.trelvane';
                await tools.until(`/Saved|not|no /.test(document.getElementById('message').textContent)`, 'the save');
                assert.equal(await tools.text('message'), `Saved the world at step 400 as ${name}.`);
                const started = Date.now();
                while (!fs.existsSync(path.join(downloads, name)) && Date.now() - started < kTimeoutMs)
                    await new Promise((resolve) => setTimeout(resolve, 50));
                for (let step = 0; step < 5; ++step) await tools.key('F6', 'F6', 117);
                await tools.until("document.getElementById('timesteps').textContent === '405'", 'step 405');
                assert.equal(await tools.text('count'), batchLastCountFrom(path.join(downloads, name), 5));
            } finally {
                fs.rmSync(downloads, { recursive: true, force: true });
            }
        });
        await check('open world with Ctrl+O: a batch-saved world goes on in the page; damaged ones are refused', async () => {
            const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-worlds-'));
            const world = path.join(folder, 'saved.trelvane');
            execFileSync(batch, ['--seed', '33', '--steps', '600', '--selection', 'roulette', '--wiggle', '70', '--cell-size', '5', '--agents', '120', '--save', world]);
            const good = fs.readFileSync(world);
            const stream = good.subarray(44, good.length - 32);
            const damaged = [
                ['cut.trelvane', good.subarray(0, good.length - 10), 'is truncated'],
                ['changed.trelvane', Buffer.concat([good.subarray(0, 60), Buffer.from([good[60] ^ 4]), good.subarray(61)]), 'is damaged: its checksum does not match its contents'],
                // Some unpackers stop at a stream's end and ignore what follows; the desktop does not.
                ['junk.trelvane', withStream(good, Buffer.concat([stream, Buffer.from([1, 2])])), 'is damaged: its contents do not unpack'],
                ['other.trelvane', withStream(good, zlib.deflateSync(Buffer.alloc(100))), 'is damaged: its contents do not unpack'],
            ];
            for (const [name, bytes] of damaged) fs.writeFileSync(path.join(folder, name), bytes);
            const choose = async (file) => {
                const chosen = new Promise((resolve) => tools.listeners.push((message) => {
                    if (message.method === 'Page.fileChooserOpened') resolve(message.params.backendNodeId);
                }));
                await tools.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'o', code: 'KeyO', windowsVirtualKeyCode: 79, modifiers: 2 });
                await tools.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'o', code: 'KeyO', windowsVirtualKeyCode: 79, modifiers: 2 });
                await tools.send('DOM.setFileInputFiles', { files: [file], backendNodeId: await chosen });
                await tools.until("/^(Opened|')/.test(document.getElementById('message').textContent)", 'the file');
                return tools.text('message');
            };
            try {
                await openLink(base + '?seed=7&steps=50');
                await tools.send('Page.setInterceptFileChooserDialog', { enabled: true });
                for (const [name, , reason] of damaged) {
                    assert.equal(await choose(path.join(folder, name)), `'${name}' ${reason}`);
                    assert.equal(await tools.text('timesteps'), '50', 'the world is left as it was');
                }
                assert.equal(await choose(world), "Opened 'saved.trelvane' at step 600.");
                assert.equal(await tools.text('seedStatus'), 'seed 33');
                assert.deepEqual(await tools.evaluate("['Edit_size', 'Edit_anzAg', 'SB_wiggle'].map((id) => document.getElementById(id).value).concat(document.getElementById('rb_rulette').checked)"),
                    ['5', '120', '70', true]);
                for (let step = 0; step < 3; ++step) await tools.key('F6', 'F6', 117);
                await tools.until("document.getElementById('timesteps').textContent === '603'", 'step 603');
                assert.equal(await tools.text('count'), batchLastCountFrom(world, 3));
            } finally {
                await tools.send('Page.setInterceptFileChooserDialog', { enabled: false });
                fs.rmSync(folder, { recursive: true, force: true });
            }
        });
    } finally {
        await tools.close();
        server.close();
    }
    process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});

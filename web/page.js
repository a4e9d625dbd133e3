// The form in the page: its controls, the run, the drawing area and the chart, over the engine.
'use strict';
(function () {
    const { Engine, kParameters, optionsFromQuery, queryOf, parseSeed } = window.TrelvaneEngine;
    const $ = (id) => document.getElementById(id);
    // Steps a second of the slow speeds; full speed is a step at every millisecond, as the
    // window's timer ticks; fast runs as many steps as fit between two pictures.
    const kSlowSpeeds = { 1: 1, 5: 5, 25: 25, 100: 100 };
    const kFastFrameMs = 12; // of the 16.7 ms between two pictures at 60 Hz
    const kCaption = 'sum of marked cells [mark-value > visibility threshold]';

    let engine = null;
    let seed = '0';
    let isRunning = false;
    let speed = 'full';
    let owedSteps = 0; // fractions of a step that the slow speeds and full speed carry over
    let lastFrameTime = null;
    let rate = { steps: 0, since: performance.now(), shown: 0 };

    // The scroll bars, their read-outs and how a read-out shows the value.
    const bars = [
        { key: 'angle', bar: 'TrB_thresh', readOut: 'Lbl_B', text: (v) => `${v} Grad` },
        { key: 'wiggle', bar: 'SB_wiggle', readOut: 'Lbl_wiggle', text: (v) => `${v} Grad` },
        { key: 'strength', bar: 'SB_strenght', readOut: 'Lbl_strenght', text: String },
        { key: 'visibility', bar: 'SB_visible', readOut: 'Lbl_visible', text: String },
        { key: 'sniff', bar: 'SB_sniff', readOut: 'Lbl_sniff', text: String },
        { key: 'evaporation', bar: 'SB_evapo', readOut: 'Lbl_evapo', text: (v) => String(v / 100) },
    ];

    function showMessage(text) {
        $('message').textContent = text;
    }

    // Every engine call goes through here: a world that outgrows the page's memory aborts the
    // engine, which is then built anew with a message instead of a broken page.
    function guarded(action) {
        try {
            return action();
        } catch (error) {
            if (error instanceof WebAssembly.RuntimeError || /abort|memory/i.test(String(error))) {
                stop();
                showMessage('The world does not fit in the memory a page may have (1 GiB): '
                    + 'fewer agents or a larger cell size will fit.');
                startEngine(null);
            } else {
                showMessage(error.message);
            }
            return undefined;
        }
    }

    function parameters() {
        const values = {
            cellSize: Number($('Edit_size').value),
            agents: Number($('Edit_anzAg').value),
            knowsCenter: $('CB_mCent').checked ? 1 : 0,
            selection: $('rb_rulette').checked ? 1 : $('rb_hill').checked ? 2 : 0,
            diffuse: $('CB_diffuse').checked ? 1 : 0,
        };
        for (const b of bars) values[b.key] = Number($(b.bar).value);
        return values;
    }

    function showParameters(values) {
        $('Edit_size').value = values.cellSize;
        $('Edit_anzAg').value = values.agents;
        $('CB_mCent').checked = values.knowsCenter === 1;
        $('rb_rulette').checked = values.selection === 1;
        $('rb_hill').checked = values.selection === 2;
        $('CB_diffuse').checked = values.diffuse === 1;
        for (const b of bars) $(b.bar).value = values[b.key];
        writeReadOuts();
    }

    function writeReadOuts() {
        for (const b of bars) {
            $(b.readOut).textContent = b.text(Number($(b.bar).value));
            $(b.bar).setAttribute('aria-valuetext', $(b.readOut).textContent);
        }
    }

    // The setup fields are read by a setup; the others at every step, as the window does.
    function setup(newSeed) {
        const agentsText = $('Edit_anzAg').value.trim();
        if (!/^[+-]?\d+$/.test(agentsText)) {
            showMessage(`'${agentsText}' is not a valid integer value`);
            return false;
        }
        seed = newSeed;
        $('seed').value = seed;
        showMessage('');
        const built = guarded(() => {
            engine.setParameters(parameters());
            engine.setup(seed);
            return true;
        });
        const [columns, rows] = engine.gridSize();
        $('gridSize').textContent = `${columns} x ${rows}`;
        $('seedStatus').textContent = `seed ${seed}`;
        draw();
        return built === true;
    }

    function randomSeed() {
        const words = crypto.getRandomValues(new Uint32Array(2));
        return ((BigInt(words[0]) << 32n) | BigInt(words[1])).toString();
    }

    // --- Drawing -----------------------------------------------------------------------------
    const panel = $('ZeichenPanel').getContext('2d');
    const panelImage = panel.createImageData(404, 404);
    const panelWords = new Uint32Array(panelImage.data.buffer);

    function draw() {
        const picture = guarded(() => engine.picture());
        if (picture) {
            // 0xffRRGGBB words into the canvas's R, G, B, A bytes (little-endian: 0xAABBGGRR).
            const pixels = picture.pixels;
            for (let i = 0; i < pixels.length; ++i) {
                const p = pixels[i];
                panelWords[i] = 0xff000000 | ((p & 0xff) << 16) | (p & 0xff00) | ((p >>> 16) & 0xff);
            }
            panel.putImageData(panelImage, 0, 0);
        }
        drawChart();
        const steps = engine.stepCount();
        $('timesteps').textContent = String(steps);
        const count = engine.lastCount();
        $('count').textContent = count >= 0 ? String(count) : '';
    }

    const chart = $('RChart1').getContext('2d');
    const kRim = { left: 50, right: 20, top: 20, bottom: 40 };

    // Ticks as the window's chart chooses them: the first of the steps 1, 2, 5 x 10^k that
    // spaces them widely enough, or the largest that still gives three.
    function ticksFor(range, lengthPixels, minSpacing) {
        const span = range.high - range.low;
        if (!(span > 0) || !isFinite(span)) return { major: [range.low], minor: [], decimals: 0 };
        const tickCount = (step) => Math.floor(range.high / step + 1e-9) - Math.ceil(range.low / step - 1e-9) + 1;
        const firstExponent = Math.floor(Math.log10(span)) - 3;
        let chosen = null;
        search: for (let exponent = firstExponent; exponent <= firstExponent + 6; ++exponent) {
            for (const mantissa of [1, 2, 5]) {
                const step = mantissa * Math.pow(10, exponent);
                if (chosen && tickCount(step) < 3) break search;
                chosen = { step, mantissa, exponent };
                if (lengthPixels * step / span >= minSpacing) break search;
            }
        }
        const ticks = { major: [], minor: [], decimals: Math.max(0, -chosen.exponent) };
        for (let i = Math.ceil(range.low / chosen.step - 1e-9); i <= Math.floor(range.high / chosen.step + 1e-9); ++i)
            ticks.major.push(i * chosen.step);
        const parts = chosen.mantissa === 2 ? 4 : 5;
        const minorStep = chosen.step / parts;
        for (let i = Math.ceil(range.low / minorStep - 1e-9); i <= Math.floor(range.high / minorStep + 1e-9); ++i)
            if (i % parts !== 0) ticks.minor.push(i * minorStep);
        return ticks;
    }

    function drawChart() {
        const contents = guarded(() => engine.chart());
        if (!contents) return;
        const width = 721, height = 249;
        const area = { left: kRim.left, top: kRim.top, width: width - kRim.left - kRim.right,
            height: height - kRim.top - kRim.bottom };
        const bottom = area.top + area.height - 1;
        const map = (x, y) => [
            area.left + (x - contents.x.low) / (contents.x.high - contents.x.low) * (area.width - 1),
            bottom - (y - contents.y.low) / (contents.y.high - contents.y.low) * (area.height - 1)];
        chart.fillStyle = 'rgb(240,240,240)';
        chart.fillRect(0, 0, width, height);
        chart.fillStyle = '#fff';
        chart.fillRect(area.left, area.top, area.width, area.height);
        chart.strokeStyle = '#000';
        chart.lineWidth = 1;
        chart.strokeRect(area.left + 0.5, area.top + 0.5, area.width - 1, area.height - 1);
        // The series, kept inside the frame.
        chart.save();
        chart.beginPath();
        chart.rect(area.left + 1, area.top + 1, area.width - 2, area.height - 2);
        chart.clip();
        for (const item of contents.items) {
            if (!item.isSegment || item.layer !== 1) continue;
            const [x1, y1] = map(item.x1, item.y1);
            const [x2, y2] = map(item.x2, item.y2);
            chart.strokeStyle = '#' + item.color.toString(16).padStart(6, '0');
            chart.lineWidth = Math.max(1, item.width);
            chart.beginPath();
            chart.moveTo(Math.round(x1) + 0.5, Math.round(y1) + 0.5);
            chart.lineTo(Math.round(x2) + 0.5, Math.round(y2) + 0.5);
            chart.stroke();
        }
        chart.restore();
        // The scales and the caption.
        chart.strokeStyle = '#000';
        chart.fillStyle = '#000';
        chart.lineWidth = 1;
        chart.font = '11px Tahoma, Verdana, "DejaVu Sans", sans-serif';
        const tick = (x1, y1, x2, y2) => {
            chart.beginPath();
            chart.moveTo(x1 + 0.5, y1 + 0.5);
            chart.lineTo(x2 + 0.5, y2 + 0.5);
            chart.stroke();
        };
        const label = (value, decimals) => value.toFixed(decimals);
        const widest = Math.max(chart.measureText(label(contents.x.low, 0)).width,
            chart.measureText(label(contents.x.high, 0)).width);
        const xTicks = ticksFor(contents.x, area.width, widest + 16);
        const base = bottom + 1;
        chart.textAlign = 'center';
        chart.textBaseline = 'top';
        for (const v of xTicks.minor) { const x = Math.round(map(v, 0)[0]); tick(x, base, x, base + 2); }
        for (const v of xTicks.major) {
            const x = Math.round(map(v, 0)[0]);
            tick(x, base, x, base + 4);
            chart.fillText(label(v, xTicks.decimals), x, base + 7);
        }
        const yTicks = ticksFor(contents.y, area.height, 13 + 6);
        const left = area.left - 1;
        chart.textAlign = 'right';
        chart.textBaseline = 'middle';
        for (const v of yTicks.minor) { const y = Math.round(map(contents.x.low, v)[1]); tick(left - 2, y, left, y); }
        for (const v of yTicks.major) {
            const y = Math.round(map(contents.x.low, v)[1]);
            tick(left - 4, y, left, y);
            chart.fillText(label(v, yTicks.decimals), left - 6, y);
        }
        chart.font = '11px Tahoma, Verdana, "DejaVu Sans", sans-serif';
        chart.textBaseline = 'top';
        chart.fillText(kCaption, area.left + area.width, area.top - 16);
    }

    // --- The run -----------------------------------------------------------------------------
    function start() {
        isRunning = true;
        lastFrameTime = null;
        owedSteps = 0;
        showRun();
    }
    function stop() {
        isRunning = false;
        showRun();
    }
    function showRun() {
        $('runStatus').textContent = !isRunning ? 'paused' : speed === 'fast' ? 'fast' : 'running';
    }

    function stepNow(steps) {
        if (steps <= 0) return true;
        const ok = guarded(() => { engine.run(steps, true); return true; });
        if (!ok) stop();
        rate.steps += steps;
        return ok === true;
    }

    function frame(time) {
        if (isRunning && engine) {
            if (speed === 'fast') {
                // Hidden steps while another fits in the frame's time, the last step drawn.
                const started = performance.now();
                let chunk = 1;
                while (performance.now() - started + chunk * 0.05 < kFastFrameMs) {
                    const before = performance.now();
                    if (!stepNow(chunk)) break;
                    const perStep = (performance.now() - before) / chunk;
                    chunk = Math.max(1, Math.min(4096, Math.floor((kFastFrameMs - (performance.now() - started)) / 2 / Math.max(perStep, 1e-3))));
                }
            } else {
                const elapsed = lastFrameTime === null ? 0 : Math.min(time - lastFrameTime, 250);
                const perSecond = speed === 'full' ? 1000 : kSlowSpeeds[speed];
                owedSteps += elapsed * perSecond / 1000;
                if (lastFrameTime === null && speed !== 'full') owedSteps = 1;
                let steps = Math.floor(owedSteps);
                owedSteps -= steps;
                // At full speed a step takes longer than a millisecond on a large world: the steps
                // owed are those that fit in the frame, as the window's timer would skip ticks.
                if (speed === 'full') steps = Math.min(steps, Math.max(1, Math.floor(kFastFrameMs / Math.max(rate.perStepMs || 0.05, 0.01))));
                const before = performance.now();
                stepNow(steps);
                if (steps > 0) rate.perStepMs = (performance.now() - before) / steps;
            }
            lastFrameTime = time;
            draw();
        }
        const now = performance.now();
        if (now - rate.since >= 1000) {
            $('rateStatus').textContent = isRunning ? `${Math.round(rate.steps * 1000 / (now - rate.since))} steps/s` : '';
            rate.steps = 0;
            rate.since = now;
        }
        requestAnimationFrame(frame);
    }

    // Runs a link's steps at once, in slices that let the page answer meanwhile, then pauses.
    function runSteps(steps, done) {
        stop();
        $('runStatus').textContent = `running ${steps} steps`;
        let left = steps;
        const slice = () => {
            const now = Math.min(left, 5000);
            if (now > 0 && !guarded(() => { engine.run(now, now === left); return true; })) return;
            left -= now;
            if (left > 0) {
                $('timesteps').textContent = String(engine.stepCount());
                setTimeout(slice, 0);
            } else {
                draw();
                showRun();
                done();
            }
        };
        slice();
    }

    // --- Controls ----------------------------------------------------------------------------
    function setSpeed(choice) {
        speed = choice;
        $('speed').value = choice;
        owedSteps = 0;
        lastFrameTime = null;
        showRun();
    }

    function wire() {
        for (const b of bars) {
            $(b.bar).addEventListener('input', () => {
                writeReadOuts();
                guarded(() => engine.setParameter(b.key, Number($(b.bar).value)));
            });
        }
        const liveChoice = () => guarded(() => engine.setParameters(currentLive()));
        $('rb_rulette').addEventListener('change', liveChoice);
        $('rb_hill').addEventListener('change', liveChoice);
        $('CB_diffuse').addEventListener('change', liveChoice);
        $('Edit_size').addEventListener('change', () => {
            const size = Math.round(Number($('Edit_size').value));
            $('Edit_size').value = String(Math.min(10, Math.max(1, isFinite(size) ? size : 6)));
        });
        $('B_setup').addEventListener('click', () => setup(randomSeed()));
        $('B_stop').addEventListener('click', () => (isRunning ? stop() : start()));
        $('B_oneStep').addEventListener('click', () => { stepNow(1); draw(); });
        $('speed').addEventListener('change', () => setSpeed($('speed').value));
        $('setupWithSeed').addEventListener('click', () => {
            try {
                setup(parseSeed($('seed').value.trim()));
            } catch (error) {
                showMessage(error.message);
            }
        });
        $('exportPicture').addEventListener('click', () => {
            $('ZeichenPanel').toBlob((blob) => save(blob, `trelvane-${seed}-${engine.stepCount()}.png`), 'image/png');
        });
        $('exportChart').addEventListener('click', () => {
            const csv = guarded(() => engine.countsCsv());
            if (csv !== undefined) save(new Blob([csv], { type: 'text/csv' }), `trelvane-${seed}-counts.csv`);
        });
        $('copyLink').addEventListener('click', copyLink);
        $('openWorld').addEventListener('click', () => $('worldFile').click());
        $('worldFile').addEventListener('change', () => {
            const file = $('worldFile').files[0];
            $('worldFile').value = '';
            if (file) openWorld(file);
        });
        $('saveWorld').addEventListener('click', saveWorld);
        document.addEventListener('keydown', (event) => {
            const typing = event.target instanceof HTMLInputElement && !['range', 'checkbox', 'radio'].includes(event.target.type);
            const command = (event.ctrlKey || event.metaKey) && !event.altKey;
            if (command && event.key.toLowerCase() === 'o') { event.preventDefault(); $('worldFile').click(); }
            else if (command && event.key.toLowerCase() === 's') { event.preventDefault(); saveWorld(); }
            else if (event.key === 'F5') { event.preventDefault(); isRunning ? stop() : start(); }
            else if (event.key === 'F6') { event.preventDefault(); stepNow(1); draw(); }
            else if (!typing && (event.key === '+' || event.key === '-')) {
                const choices = [...$('speed').options].map((o) => o.value);
                const at = choices.indexOf(speed) + (event.key === '+' ? 1 : -1);
                setSpeed(choices[Math.max(0, Math.min(choices.length - 1, at))]);
            }
        });
        wirePainting();
    }

    // The parameters that a step reads; the setup fields wait for the next setup.
    function currentLive() {
        const values = parameters();
        const used = engine.lastParameters || values;
        return { ...values, cellSize: used.cellSize, agents: used.agents, knowsCenter: used.knowsCenter };
    }

    function wirePainting() {
        const canvas = $('ZeichenPanel');
        canvas.addEventListener('contextmenu', (event) => event.preventDefault());
        const at = (event) => {
            const box = canvas.getBoundingClientRect();
            return [Math.floor((event.clientX - box.left) * 404 / box.width),
                Math.floor((event.clientY - box.top) * 404 / box.height)];
        };
        let pressed = 0;
        canvas.addEventListener('pointerdown', (event) => {
            pressed = event.pointerType === 'mouse' ? (event.button === 2 ? 2 : event.button === 0 ? 1 : 0)
                : Number($('touchMode').value);
            if (!pressed) return;
            canvas.setPointerCapture(event.pointerId);
            guarded(() => engine.press(pressed));
            event.preventDefault();
        });
        canvas.addEventListener('pointermove', (event) => {
            if (!pressed) return;
            guarded(() => engine.paint(...at(event)));
            // A wipe shows at once; a painted mark from the next step.
            if (pressed === 2) draw();
        });
        const release = () => {
            if (!pressed) return;
            pressed = 0;
            guarded(() => engine.press(0));
        };
        canvas.addEventListener('pointerup', release);
        canvas.addEventListener('pointercancel', release);
    }

    function save(blob, name) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }

    // World files, in the desktop's format. The world is taken when saving starts; the run goes
    // on while the browser packs it.
    // The checksum is the browser's, which it gives to secure pages only.
    function hasWorldFiles() {
        if (globalThis.crypto?.subtle) return true;
        showMessage('Worlds open and save only on a page from https://, localhost or a file: '
            + 'this browser gives no SHA-256 to a page from plain http://.');
        return false;
    }

    async function saveWorld() {
        if (!hasWorldFiles()) return;
        const name = `trelvane-${seed || 'world'}-${engine.stepCount()}.trelvane`;
        try {
            const bytes = await engine.saveWorld();
            save(new Blob([bytes], { type: 'application/octet-stream' }), name);
            showMessage(`Saved the world at step ${engine.stepCount()} as ${name}.`);
        } catch (error) {
            guarded(() => { throw error; });
        }
    }

    // A file that cannot be opened is named with the reason, and the world runs on as it was.
    async function openWorld(file) {
        if (!hasWorldFiles()) return;
        showMessage(`Opening '${file.name}'...`);
        try {
            await engine.openWorld(new Uint8Array(await file.arrayBuffer()));
        } catch (error) {
            if (error instanceof WebAssembly.RuntimeError) guarded(() => { throw error; });
            else showMessage(`'${file.name}' ${error.message}`);
            return;
        }
        // The world's own seed and parameters, setup fields included, as a setup would leave them.
        const values = engine.parameters();
        engine.lastParameters = values;
        showParameters(values);
        seed = engine.seed() ?? '';
        $('seed').value = seed;
        $('seedStatus').textContent = seed ? `seed ${seed}` : 'no seed';
        const [columns, rows] = engine.gridSize();
        $('gridSize').textContent = `${columns} x ${rows}`;
        draw();
        showMessage(`Opened '${file.name}' at step ${engine.stepCount()}.`);
    }

    function linkOf() {
        const values = { ...parameters(), ...(engine.lastParameters || {}) };
        const live = parameters();
        for (const key of ['angle', 'wiggle', 'strength', 'evaporation', 'sniff', 'visibility', 'selection', 'diffuse'])
            values[key] = live[key];
        const extra = speed === 'full' ? {} : { speed };
        const url = new URL(location.href);
        url.search = queryOf(seed, values, extra).toString();
        return url.toString();
    }

    async function copyLink() {
        const link = linkOf();
        try {
            await navigator.clipboard.writeText(link);
            showMessage('The link is copied.');
        } catch {
            // A page from a file may not write the clipboard: the link is shown to copy by hand.
            window.prompt('The link of this set-up:', link);
        }
    }

    // --- Start -------------------------------------------------------------------------------
    function startEngine(options) {
        return createTrelvaneEngine().then((module) => {
            engine = new Engine(module);
            const originalSetup = engine.setup.bind(engine);
            engine.setup = (s) => {
                engine.lastParameters = parameters();
                originalSetup(s);
            };
            // A fresh engine after one ran out of memory waits, empty, for a setup that fits:
            // setting the same world up again would only run out again.
            if (!options) {
                draw();
                return;
            }
            showParameters(options.parameters);
            setSpeed(options.speed);
            if (!setup(options.seed ?? randomSeed())) return;
            // The options that were understood apply; the others are named with their reason.
            if (options.errors.length) showMessage('The link: ' + options.errors.join('; '));
            if (options.steps > 0) {
                runSteps(options.steps, () => document.body.setAttribute('data-steps-done', '1'));
            } else {
                start();
            }
        });
    }

    wire();
    writeReadOuts();
    startEngine(optionsFromQuery(new URLSearchParams(location.search))).then(() => requestAnimationFrame(frame));
})();

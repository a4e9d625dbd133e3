// Steps a second of the WebAssembly engine (in node's V8, the engine Chromium runs) against
// trelvane-batch on the default world, taken in turns; prints the medians and their ratio.
// Usage: node bench/web_speed.js BUILD_WEB_DIR TRELVANE_BATCH [STEPS] [ROUNDS]
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const [buildWeb, batch, stepsText = '20000', roundsText = '5'] = process.argv.slice(2);
const steps = Number(stepsText);
const createEngine = require(path.resolve(buildWeb, 'trelvane-engine.js'));
const { Engine, defaultParameters } = require(path.resolve(buildWeb, 'engine.js'));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

createEngine().then((module) => {
    const engine = new Engine(module);
    const page = [];
    const native = [];
    for (let round = 0; round < Number(roundsText); ++round) {
        // The batch runner reports its own steps a second, without its start-up.
        const said = execFileSync(batch, ['--seed', '7', '--steps', String(steps)], { encoding: 'utf8' });
        native.push(Number(/(\d+) steps per second/.exec(said)[1]));
        engine.setParameters(defaultParameters());
        engine.setup('7');
        const started = performance.now();
        engine.run(steps, true);
        page.push(steps / ((performance.now() - started) / 1000));
    }
    const [p, n] = [median(page), median(native)];
    console.log(`default world, ${steps} steps, ${roundsText} rounds in turns (medians):`);
    console.log(`  WebAssembly ${Math.round(p)} steps/s, native ${Math.round(n)} steps/s, ratio ${(p / n).toFixed(2)}`);
});

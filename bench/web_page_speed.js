// Steps a second of the page in headless Chromium, at full speed and fast, against the desktop
// window's (bench/window/window_bench), on the default world, taken in turns; prints the medians.
// Usage: node bench/web_page_speed.js BUILD_WEB_DIR WINDOW_BENCH [SECONDS] [ROUNDS]
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { DevTools } = require('../tests/web/devtools.js');

const [buildWeb, windowBench, secondsText = '3', roundsText = '5'] = process.argv.slice(2);
const seconds = Number(secondsText);
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's own step count and clock, read twice with the run going on between.
async function pageRate(tools, speed) {
    await tools.open('file://' + path.resolve(buildWeb, 'index.html') + `?seed=7&speed=${speed}`);
    const read = "[Number(document.getElementById('timesteps').textContent), performance.now()]";
    await pause(1000);
    const [firstSteps, firstTime] = await tools.evaluate(read);
    await pause(seconds * 1000);
    const [lastSteps, lastTime] = await tools.evaluate(read);
    return (lastSteps - firstSteps) / ((lastTime - firstTime) / 1000);
}

async function main() {
    const figures = { pageFull: [], pageFast: [], windowFull: [], windowFast: [] };
    for (let round = 0; round < Number(roundsText); ++round) {
        const tools = await DevTools.launch();
        try {
            figures.pageFull.push(await pageRate(tools, 'full'));
            figures.pageFast.push(await pageRate(tools, 'fast'));
        } finally {
            await tools.close();
        }
        const said = execFileSync(windowBench, [String(seconds)], { encoding: 'utf8' });
        const rateOf = (name) => Number(new RegExp(name + '\\s+([\\d.]+) steps/s').exec(said)[1]);
        figures.windowFull.push(rateOf('default world \\(cell size 6, 200 agents\\)'));
        figures.windowFast.push(rateOf('fast: default world'));
    }
    console.log(`default world, seed 7, ${seconds} s a figure, ${roundsText} rounds in turns (medians, steps/s):`);
    for (const [name, values] of Object.entries(figures))
        console.log(`  ${name.padEnd(10)} ${Math.round(median(values))}   (${values.map(Math.round).join(', ')})`);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});

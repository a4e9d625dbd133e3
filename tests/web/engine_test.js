// The WebAssembly engine against trelvane-batch: for each row, the same seed and options must give
// the same counts of every step (as the page exports the chart data), the same marks and agents,
// and the same picture.
// Usage: node engine_test.js BUILD_WEB_DIR TRELVANE_BATCH
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const [buildWeb, batch] = process.argv.slice(2);
const createEngine = require(path.resolve(buildWeb, 'trelvane-engine.js'));
const { Engine, optionsFromQuery } = require(path.resolve(buildWeb, 'engine.js'));

// Each row: a name and a link's query, as a teacher would share it.
const cases = [
    ['defaults', 'seed=7&steps=1000'],
    ['long run', 'seed=7&steps=20000'],
    ['diffusion', 'seed=11&steps=600&diffuse=1'],
    ['roulette', 'seed=3&steps=1500&selection=roulette'],
    ['roulette with diffusion', 'seed=5&steps=800&selection=roulette&diffuse=1&agents=400'],
    ['slow evaporation, center known', 'seed=9&steps=700&evaporation=0.05&knows-center=1'],
    ['fast evaporation, small cells', 'seed=2&steps=300&evaporation=0.25&cell-size=2&agents=3000'],
    ['a million agents on the finest grid', 'seed=4&steps=10&agents=1000000&cell-size=1'],
    ['every control moved', 'seed=18446744073709551615&steps=400&angle=90&wiggle=10&strength=80'
        + '&sniff=5&visibility=20&cell-size=4'],
];

// The batch runner's PNG, decoded to 0xRRGGBB words: 8-bit RGB without interlace is what it writes.
function pngPixels(file) {
    const bytes = fs.readFileSync(file);
    let offset = 8;
    let width = 0, height = 0, channels = 0;
    const data = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const type = bytes.toString('latin1', offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            assert.equal(body[8], 8, 'bit depth');
            channels = { 2: 3, 6: 4 }[body[9]];
            assert.ok(channels, `colour type ${body[9]}`);
        } else if (type === 'IDAT') {
            data.push(body);
        }
        offset += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = new Uint32Array(width * height);
    let previous = new Uint8Array(stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; ++i) {
            const left = i >= channels ? line[i - channels] : 0;
            const up = previous[i];
            const upLeft = i >= channels ? previous[i - channels] : 0;
            let predictor = 0;
            if (filter === 1) predictor = left;
            else if (filter === 2) predictor = up;
            else if (filter === 3) predictor = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - upLeft;
                const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
                predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            line[i] = (line[i] + predictor) & 0xff;
        }
        for (let x = 0; x < width; ++x) {
            const at = x * channels;
            pixels[y * width + x] = (line[at] << 16) | (line[at + 1] << 8) | line[at + 2];
        }
        previous = line;
    }
    return { width, height, pixels };
}

async function main() {
    const module = await createEngine();
    const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-web-'));
    let failures = 0;
    for (const [name, query] of cases) {
        const options = optionsFromQuery(new URLSearchParams(query));
        const files = ['counts.csv', 'state.txt', 'picture.png'].map((f) => path.join(temporary, f));
        execFileSync(batch, [...options.batchArguments(), '--counts', files[0], '--state', files[1],
            '--picture', files[2]]);
        const engine = new Engine(module);
        engine.setParameters(options.parameters);
        engine.setup(options.seed);
        engine.run(options.steps, true);
        try {
            // The chart data that the page exports is the batch runner's counts file.
            const batchCounts = fs.readFileSync(files[0], 'utf8');
            assert.equal(engine.countsCsv(), batchCounts, 'counts');
            assert.equal(String(engine.lastCount()), batchCounts.trim().split('\n').pop().split(',')[1]);
            assert.equal(engine.stateText(), fs.readFileSync(files[1], 'utf8'), 'state');
            const expected = pngPixels(files[2]);
            const picture = engine.picture();
            assert.equal(picture.width, expected.width);
            const mismatch = picture.pixels.findIndex((p, i) => (p & 0xffffff) !== expected.pixels[i]);
            assert.equal(mismatch, -1, `picture differs at pixel ${mismatch}`);
            console.log(`ok: ${name} (${query})`);
        } catch (error) {
            ++failures;
            console.log(`FAILED: ${name} (${query}): ${error.message.split('\n')[0]}`);
        }
    }
    fs.rmSync(temporary, { recursive: true });
    process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});

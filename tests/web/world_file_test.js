// World files between the WebAssembly engine and trelvane-batch: a world saved by either goes on
// in the other exactly as in the one that saved it, and damaged or crafted files are refused by
// both with the same reason, the engine's world running on untouched.
// Usage: node world_file_test.js BUILD_WEB_DIR TRELVANE_BATCH
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const [buildWeb, batch] = process.argv.slice(2);
const createEngine = require(path.resolve(buildWeb, 'trelvane-engine.js'));
const { Engine, optionsFromQuery } = require(path.resolve(buildWeb, 'engine.js'));

const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvane-world-'));
const file = (name) => path.join(temporary, name);

function runBatch(args) {
    const run = spawnSync(batch, args, { encoding: 'utf8' });
    return { status: run.status, stderr: run.stderr };
}

// trelvane-batch goes on from a file for some steps: its --counts and --state.
function batchGoesOn(worldFile, steps) {
    const run = runBatch(['--load', worldFile, '--steps', String(steps), '--counts', file('counts.csv'),
        '--state', file('state.txt')]);
    assert.equal(run.status, 0, run.stderr);
    return { counts: fs.readFileSync(file('counts.csv'), 'utf8'), state: fs.readFileSync(file('state.txt'), 'utf8') };
}

// The engine's counts of its last steps, as the batch runner writes them for a loaded world.
function lastCounts(engine, steps) {
    const lines = engine.countsCsv().trim().split('\n');
    return ['step,count', ...lines.slice(-steps)].join('\n') + '\n';
}

// A world file of other contents, packed and signed as a good one; the header's format version and
// the unpacked size that it claims may be given too.
function signed(signature, contents, version = 1, claimed = contents.length, stream = zlib.deflateSync(contents)) {
    const sizes = Buffer.alloc(20);
    sizes.writeUInt32LE(version, 0);
    sizes.writeBigUInt64LE(BigInt(claimed), 4);
    sizes.writeBigUInt64LE(BigInt(4 + stream.length), 12);
    const size = Buffer.alloc(4);
    size.writeUInt32BE(claimed);
    const body = Buffer.concat([signature, sizes, size, stream]);
    return Buffer.concat([body, crypto.createHash('sha256').update(body).digest()]);
}

async function main() {
    const module = await createEngine();
    const engine = new Engine(module);
    const steps = 300;

    // Saved by the page, loaded by trelvane-batch.
    const options = optionsFromQuery(new URLSearchParams('seed=11&selection=roulette&diffuse=1&agents=300&evaporation=0.07'));
    engine.setParameters(options.parameters);
    engine.setup(options.seed);
    engine.run(500, true);
    fs.writeFileSync(file('page.world'), await engine.saveWorld());
    engine.run(steps, true);
    let expected = batchGoesOn(file('page.world'), steps);
    assert.equal(engine.stateText(), expected.state, 'the page\'s world goes on in trelvane-batch');
    assert.equal(lastCounts(engine, steps), expected.counts);
    console.log('ok: a world saved by the page goes on in trelvane-batch');

    // Saved by trelvane-batch, opened by the page, which takes its seed and parameters too.
    const saved = optionsFromQuery(new URLSearchParams('seed=18446744073709551615&angle=90&wiggle=10&strength=80&cell-size=4&knows-center=1&steps=700'));
    const save = runBatch([...saved.batchArguments(), '--save', file('batch.world')]);
    assert.equal(save.status, 0, save.stderr);
    const batchWorld = fs.readFileSync(file('batch.world'));
    await engine.openWorld(batchWorld);
    assert.equal(engine.seed(), '18446744073709551615');
    assert.deepEqual(engine.parameters(), saved.parameters);
    assert.equal(engine.stepCount(), 700);
    // Saved again at once, it is the same world, whatever its packing.
    fs.writeFileSync(file('again.world'), await engine.saveWorld());
    engine.run(steps, true);
    expected = batchGoesOn(file('batch.world'), steps);
    assert.equal(engine.stateText(), expected.state, 'trelvane-batch\'s world goes on in the page');
    assert.equal(lastCounts(engine, steps), expected.counts);
    assert.deepEqual(batchGoesOn(file('again.world'), steps), expected);
    console.log('ok: a world saved by trelvane-batch goes on in the page');

    // Damaged and crafted files: each refused by both, with the same reason.
    const contents = zlib.inflateSync(batchWorld.subarray(44, batchWorld.length - 32));
    const changed = (bytes, at, value) => {
        const copy = Buffer.from(bytes);
        copy[at] = value;
        return copy;
    };
    const cellSizeAt = 1 + 8 + 8 + 8;
    const resigned = (...args) => signed(batchWorld.subarray(0, 20), ...args);
    const damaged = [
        ['empty', Buffer.alloc(0), 'is empty, not a Trelvane world file'],
        ['a text file', Buffer.from('step,count\n0,0\n'), 'is not a Trelvane world file'],
        ['cut inside the signature', batchWorld.subarray(0, 9), 'is truncated'],
        ['cut short', batchWorld.subarray(0, batchWorld.length - 1), 'is truncated'],
        ['a byte appended', Buffer.concat([batchWorld, Buffer.from([0])]), 'is damaged: it goes on past its end'],
        ['a packed byte changed', changed(batchWorld, 100, batchWorld[100] ^ 1), 'is damaged: its checksum does not match its contents'],
        ['the checksum changed', changed(batchWorld, batchWorld.length - 1, batchWorld.at(-1) ^ 0x80), 'is damaged: its checksum does not match its contents'],
        ['a newer format', resigned(contents, 3), 'was saved by a newer Trelvane (world format 3; this one reads format 2)'],
        ['format 0', resigned(contents, 0), 'is damaged: its format version is 0'],
        ['a stream that does not unpack', (() => {
            const good = resigned(contents);
            const body = changed(good.subarray(0, good.length - 32), 46, good[46] ^ 0xff);
            return Buffer.concat([body, crypto.createHash('sha256').update(body).digest()]);
        })(), 'is damaged: its contents do not unpack'],
        ['contents longer than claimed', resigned(contents, 1, contents.length - 1), 'is damaged: its contents unpack to more than it claims'],
        ['contents shorter than claimed', resigned(contents, 1, contents.length + 1), 'is damaged: its contents do not unpack'],
        ['a stream that goes on past its end', resigned(contents, 1, contents.length,
            Buffer.concat([zlib.deflateSync(contents), Buffer.from([0])])), 'is damaged: its contents do not unpack'],
        ['a cell size no run has', resigned(changed(contents, cellSizeAt, 0)), 'is damaged: a parameter is out of its range'],
        ['contents cut short', resigned(contents.subarray(0, contents.length - 4)), 'is damaged: it ends inside its counts'],
    ];
    const before = engine.stateText();
    let failures = 0;
    for (const [name, bytes, reason] of damaged) {
        try {
            fs.writeFileSync(file('damaged.world'), bytes);
            const run = runBatch(['--load', file('damaged.world'), '--steps', '1']);
            assert.equal(run.stderr.trim(), `trelvane-batch: --load: '${file('damaged.world')}' ${reason}`);
            await assert.rejects(engine.openWorld(bytes), { message: reason });
            assert.equal(engine.stateText(), before, 'the world is left as it was');
            console.log(`ok: refused: ${name}`);
        } catch (error) {
            ++failures;
            console.log(`FAILED: ${name}: ${error.message}`);
        }
    }
    // A world on an arena, which the page cannot run, is refused with that reason.
    try {
        const arena = path.resolve(__dirname, '..', 'arenas', 'wall.toml');
        const run = runBatch(['--arena', arena, '--steps', '3', '--save', file('arena.world')]);
        assert.equal(run.status, 0, run.stderr);
        await assert.rejects(engine.openWorld(fs.readFileSync(file('arena.world'))),
            { message: 'holds a world on an arena, which this page cannot run' });
        assert.equal(engine.stateText(), before, 'the world is left as it was');
        console.log('ok: refused: a world on an arena');
    } catch (error) {
        ++failures;
        console.log(`FAILED: a world on an arena: ${error.message}`);
    }
    fs.rmSync(temporary, { recursive: true });
    process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});

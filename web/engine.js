// The engine's functions for the page and for node, and the links' options. A plain script, not
// a module: a page opened from a file may not load modules.
'use strict';
(function (exports) {
    // The parameters in the engine's order (web/engine.cpp), with the batch runner's option names,
    // their ranges and defaults, as the window's controls have them.
    const kParameters = [
        { key: 'cellSize', option: 'cell-size', min: 1, max: 10, initial: 6 },
        { key: 'agents', option: 'agents', min: -2147483648, max: 1000000, initial: 200 },
        { key: 'knowsCenter', option: 'knows-center', flag: true, initial: 0 },
        { key: 'angle', option: 'angle', min: 0, max: 180, initial: 45 },
        { key: 'wiggle', option: 'wiggle', min: 0, max: 180, initial: 25 },
        { key: 'strength', option: 'strength', min: 0, max: 100, initial: 50 },
        { key: 'evaporation', option: 'evaporation', min: 0, max: 100, initial: 50, hundredths: true },
        { key: 'sniff', option: 'sniff', min: 0, max: 100, initial: 15 },
        { key: 'visibility', option: 'visibility', min: 0, max: 255, initial: 50 },
        { key: 'selection', option: 'selection', choices: { roulette: 1, hill: 2 }, initial: 2 },
        { key: 'diffuse', option: 'diffuse', flag: true, initial: 0 },
    ];
    const kSpeeds = ['1', '5', '25', '100', 'full', 'fast'];
    const kMaxSeed = 18446744073709551615n;

    function defaultParameters() {
        return Object.fromEntries(kParameters.map((p) => [p.key, p.initial]));
    }

    // One option's text as the batch runner reads it; throws with the reason.
    function parseOption(parameter, text) {
        const name = parameter.option;
        if (parameter.flag) {
            if (text !== '0' && text !== '1')
                throw new Error(`${name}: '${text}' is neither 1 nor 0`);
            return Number(text);
        }
        if (parameter.choices) {
            if (!(text in parameter.choices))
                throw new Error(`${name}: '${text}' is neither ${Object.keys(parameter.choices).join(' nor ')}`);
            return parameter.choices[text];
        }
        if (parameter.hundredths) {
            const parts = /^(\d*)(?:\.(\d{0,2}))?$/.exec(text);
            const hundredths = parts && (parts[1] !== '' || (parts[2] ?? '') !== '')
                ? Number(parts[1] || '0') * 100 + Number(((parts[2] ?? '') + '00').slice(0, 2)) : NaN;
            if (!(hundredths <= 100))
                throw new Error(`${name}: '${text}' is not a rate from 0 to 1 with at most two decimals`);
            return hundredths;
        }
        if (!/^[+-]?\d+$/.test(text) || Number(text) < parameter.min || Number(text) > parameter.max)
            throw new Error(`${name}: '${text}' is not a whole number from ${parameter.min} to ${parameter.max}`);
        return Number(text);
    }

    function parseSeed(text) {
        if (!/^\d{1,20}$/.test(text) || BigInt(text) > kMaxSeed)
            throw new Error(`seed: '${text}' is not a whole number from 0 to ${kMaxSeed}`);
        return BigInt(text).toString();
    }

    // A link's set-up: seed, every parameter, speed and steps to run at once. Unknown names and
    // bad values are collected in errors; those options keep their defaults.
    function optionsFromQuery(query) {
        const options = { seed: null, steps: 0, speed: 'full', parameters: defaultParameters(), errors: [] };
        for (const [name, text] of query) {
            try {
                const parameter = kParameters.find((p) => p.option === name);
                if (parameter) options.parameters[parameter.key] = parseOption(parameter, text);
                else if (name === 'seed') options.seed = parseSeed(text);
                else if (name === 'steps') options.steps = parseOption({ option: 'steps', min: 0, max: 100000000 }, text);
                else if (name === 'speed') {
                    if (!kSpeeds.includes(text)) throw new Error(`speed: '${text}' is not one of ${kSpeeds.join(', ')}`);
                    options.speed = text;
                } else throw new Error(`'${name}' is not an option of a link`);
            } catch (error) {
                options.errors.push(error.message);
            }
        }
        options.batchArguments = () => batchArguments(options);
        return options;
    }

    // The link of a set-up: only what differs from the defaults, besides the seed.
    function queryOf(seed, parameters, extra = {}) {
        const query = new URLSearchParams();
        query.set('seed', seed);
        for (const p of kParameters) {
            const value = parameters[p.key];
            if (value === p.initial) continue;
            if (p.choices) query.set(p.option, Object.keys(p.choices).find((k) => p.choices[k] === value));
            else if (p.hundredths) query.set(p.option, (value / 100).toString());
            else query.set(p.option, String(value));
        }
        for (const [name, value] of Object.entries(extra)) query.set(name, value);
        return query;
    }

    // The same run as trelvane-batch's command line, for the tests.
    function batchArguments(options) {
        const args = ['--seed', options.seed ?? '0', '--steps', String(options.steps)];
        for (const p of kParameters) {
            const value = options.parameters[p.key];
            if (p.flag) {
                if (value) args.push('--' + p.option);
            } else if (p.choices) {
                args.push('--' + p.option, Object.keys(p.choices).find((k) => p.choices[k] === value));
            } else if (p.hundredths) {
                args.push('--' + p.option, (value / 100).toString());
            } else {
                args.push('--' + p.option, String(value));
            }
        }
        return args;
    }

    function concat(parts) {
        const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
        let at = 0;
        for (const part of parts) {
            all.set(part, at);
            at += part.length;
        }
        return all;
    }

    // A secure context's digest: https, localhost and files in the browsers; always in node.
    function subtle() {
        const subtleCrypto = globalThis.crypto?.subtle
            ?? (typeof require === 'function' ? require('crypto').webcrypto.subtle : undefined);
        if (!subtleCrypto)
            throw new Error('world files need a page from https, localhost or a file (this browser gives no SHA-256 here)');
        return subtleCrypto;
    }

    async function sha256(bytes) {
        return new Uint8Array(await subtle().digest('SHA-256', bytes));
    }

    async function collect(readable, limit) {
        const reader = readable.getReader();
        const chunks = [];
        let size = 0;
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > limit) {
                reader.cancel().catch(() => {});
                return null;
            }
            chunks.push(value);
        }
        return concat(chunks);
    }

    // A zlib stream ('deflate' is zlib's format, as the desktop writes it).
    async function pack(bytes) {
        const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
        return collect(stream, Infinity);
    }

    // A zlib stream that must unpack to exactly `size` bytes; reading stops past them, so a
    // small stream that unpacks to gigabytes costs no more than its claim.
    async function unpack(stream, size) {
        let contents;
        try {
            contents = await collect(new Blob([stream]).stream().pipeThrough(new DecompressionStream('deflate')), size);
        } catch {
            throw new Error('is damaged: its contents do not unpack');
        }
        if (contents === null) throw new Error('is damaged: its contents unpack to more than it claims');
        if (contents.length !== size) throw new Error('is damaged: its contents do not unpack');
        // Some unpackers stop at the stream's end and ignore what follows. Without its last byte
        // a stream must fail to unpack; if it still unpacks whole, that byte was past its end.
        let isCut = false;
        try {
            const cut = await collect(new Blob([stream.subarray(0, stream.length - 1)]).stream()
                .pipeThrough(new DecompressionStream('deflate')), size);
            isCut = cut === null || cut.length !== size;
        } catch {
            isCut = true;
        }
        if (!isCut) throw new Error('is damaged: its contents do not unpack');
        return contents;
    }

    // One world of the engine.
    class Engine {
        constructor(module) {
            this.module = module;
            const f = (name, result, args) => module.cwrap(name, result, args);
            this.f = {
                setParameter: f('tvSetParameter', null, ['number', 'number']),
                setup: f('tvSetup', 'number', ['string']),
                run: f('tvRun', 'number', ['number', 'number']),
                message: f('tvMessage', 'string', []),
                stepCount: f('tvStepCount', 'number', []),
                lastCount: f('tvLastCount', 'number', []),
                gridColumns: f('tvGridColumns', 'number', []),
                gridRows: f('tvGridRows', 'number', []),
                picture: f('tvPicture', 'number', []),
                pictureWidth: f('tvPictureWidth', 'number', []),
                pictureHeight: f('tvPictureHeight', 'number', []),
                chartItemCount: f('tvChartItemCount', 'number', []),
                chartItems: f('tvChartItems', 'number', []),
                chartRange: f('tvChartRange', 'number', ['number', 'number']),
                press: f('tvPress', null, ['number']),
                paint: f('tvPaint', null, ['number', 'number']),
                stateText: f('tvStateText', 'string', []),
                countsCsv: f('tvCountsCsv', 'string', []),
                parameter: f('tvParameter', 'number', ['number']),
                seedText: f('tvSeedText', 'string', []),
                saveWorld: f('tvSaveWorld', 'number', []),
                worldHeader: f('tvWorldHeader', 'number', ['number', 'number']),
                maxWorldFileBytes: f('tvMaxWorldFileBytes', 'number', []),
                worldBuffer: f('tvWorldBuffer', 'number', ['number']),
                worldBufferData: f('tvWorldBufferData', 'number', []),
                worldBufferSize: f('tvWorldBufferSize', 'number', []),
                checkWorldFile: f('tvCheckWorldFile', 'number', []),
                worldStream: f('tvWorldStream', 'number', []),
                worldContentBytes: f('tvWorldContentBytes', 'number', []),
                loadWorld: f('tvLoadWorld', 'number', []),
                releaseWorldBuffer: f('tvReleaseWorldBuffer', null, []),
            };
        }
        setParameters(parameters) {
            kParameters.forEach((p, index) => this.f.setParameter(index, parameters[p.key]));
        }
        setParameter(key, value) {
            this.f.setParameter(kParameters.findIndex((p) => p.key === key), value);
        }
        // Throws with the engine's message when the world cannot be built.
        setup(seed) {
            if (this.f.setup(String(seed)) !== 0) throw new Error(this.f.message());
        }
        run(steps, isLastShown) {
            if (this.f.run(steps, isLastShown ? 1 : 0) !== 0) throw new Error(this.f.message());
        }
        stepCount() { return this.f.stepCount(); }
        lastCount() { return this.f.lastCount(); }
        gridSize() { return [this.f.gridColumns(), this.f.gridRows()]; }
        // A copy of the drawing area's pixels, 0xffRRGGBB words.
        picture() {
            const width = this.f.pictureWidth();
            const height = this.f.pictureHeight();
            const start = this.f.picture() >>> 2;
            return { width, height, pixels: this.module.HEAPU32.slice(start, start + width * height) };
        }
        chart() {
            const count = this.f.chartItemCount();
            const start = this.f.chartItems() >>> 3;
            const packed = this.module.HEAPF64.subarray(start, start + 8 * count);
            const items = [];
            for (let i = 0; i < count; ++i) {
                const [kind, x1, y1, x2, y2, color, layer, width] = packed.subarray(8 * i, 8 * i + 8);
                items.push({ isSegment: kind === 1, x1, y1, x2, y2, color, layer, width });
            }
            const range = (axis) => ({ low: this.f.chartRange(axis, 0), high: this.f.chartRange(axis, 1) });
            return { items, x: range(0), y: range(1) };
        }
        press(button) { this.f.press(button); }
        paint(x, y) { this.f.paint(x, y); }
        stateText() { return this.f.stateText(); }
        // The parameters that the world runs on, which a loaded world brings.
        parameters() {
            return Object.fromEntries(kParameters.map((p, index) => [p.key, this.f.parameter(index)]));
        }
        // The world's seed as text; null for a loaded world that has none.
        seed() { return this.f.seedText() || null; }
        bufferCopy() {
            const start = this.f.worldBufferData();
            return this.module.HEAPU8.slice(start, start + this.f.worldBufferSize());
        }
        fillBuffer(bytes) {
            const start = this.f.worldBuffer(bytes.length);
            this.module.HEAPU8.set(bytes, start);
        }

        // The world as a world file, the same format as the desktop's: the engine writes the
        // contents and the header, the browser packs them (zlib) and signs them (SHA-256).
        async saveWorld() {
            if (this.f.saveWorld() !== 0) throw new Error(this.f.message());
            const contents = this.bufferCopy();
            this.f.releaseWorldBuffer();
            const packed = await pack(contents);
            this.f.worldHeader(contents.length, 4 + packed.length);
            const header = this.bufferCopy();
            this.f.releaseWorldBuffer();
            const size = new Uint8Array([24, 16, 8, 0].map((shift) => (contents.length / 2 ** shift) & 0xff));
            const signedPart = concat([header, size, packed]);
            return concat([signedPart, await sha256(signedPart)]);
        }

        // Goes on from a world file's bytes; throws with the reason, in words that follow the
        // file's name, and the world runs on as it was.
        async openWorld(bytes) {
            try {
                await this.openWorldFrom(bytes);
            } finally {
                this.f.releaseWorldBuffer();
            }
        }
        async openWorldFrom(bytes) {
            if (bytes.length > this.f.maxWorldFileBytes())
                throw new Error(`is too large (more than ${this.f.maxWorldFileBytes()} bytes)`);
            this.fillBuffer(bytes);
            const signedSize = this.f.checkWorldFile();
            if (signedSize < 0) throw new Error(this.f.message());
            const checksum = await sha256(bytes.subarray(0, signedSize));
            if (!checksum.every((byte, i) => byte === bytes[signedSize + i]))
                throw new Error('is damaged: its checksum does not match its contents');
            // The page may have run steps meanwhile, which leave the buffer alone; the same bytes
            // again all the same, as they are cheap to copy.
            this.fillBuffer(bytes);
            this.f.checkWorldFile();
            const streamStart = this.f.worldStream();
            if (streamStart < 0) throw new Error(this.f.message());
            const contents = await unpack(bytes.subarray(streamStart, signedSize), this.f.worldContentBytes());
            this.fillBuffer(contents);
            if (this.f.loadWorld() !== 0) throw new Error(this.f.message());
        }
        countsCsv() { return this.f.countsCsv(); }
    }

    Object.assign(exports, { Engine, kParameters, kSpeeds, defaultParameters, optionsFromQuery, queryOf, parseSeed });
})(typeof module === 'object' ? module.exports : (window.TrelvaneEngine = {}));

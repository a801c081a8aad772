// The module's exported interface under Node, on the fixtures of the page's
// test (fixtures.py): each picture's kind, size and pixels as the converter's
// PPM has them, each refused file's reason. When the page's test fails and
// this one passes, the fault is in the page.
//
//	node ModuleTest.js atari-st.js FIXTURES
'use strict';
const fs = require('fs');
const path = require('path');

const [modulePath, fixtures] = process.argv.slice(2);
const AtariSt = require(path.resolve(modulePath));
const rows = JSON.parse(fs.readFileSync(path.join(fixtures, 'fixtures.json'), 'utf8'));

function readPpm(file) {
	const data = fs.readFileSync(file);
	const fields = [];
	let at = 0;
	const space = () => [9, 10, 13, 32].includes(data[at]);
	while (fields.length < 4) {
		while (space())
			at++;
		const start = at;
		while (!space())
			at++;
		fields.push(data.subarray(start, at).toString('latin1'));
	}
	if (fields[0] !== 'P6' || fields[3] !== '255')
		throw new Error(`${file}: not an 8-bit binary PPM`);
	return {width: Number(fields[1]), height: Number(fields[2]), pixels: data.subarray(at + 1)};
}

function read(module, name, bytes) {
	const data = module._malloc(Math.max(bytes.length, 1));
	const size = module.lengthBytesUTF8(name) + 1;
	const text = module._malloc(size);
	module.HEAPU8.set(bytes, data);
	module.stringToUTF8(name, text, size);
	const picture = module._ast_read(data, bytes.length, text);
	module._free(data);
	module._free(text);
	const string = get => module.UTF8ToString(get(picture));
	const width = module._ast_width(picture);
	const height = module._ast_height(picture);
	const start = module._ast_pixels(picture);
	const answer = {
		status: module._ast_status(picture),
		reason: string(module._ast_reason),
		translator: string(module._ast_translator),
		format: string(module._ast_format),
		byName: module._ast_by_name(picture) === 1,
		width,
		height,
		pixels: start === 0 ? null : module.HEAPU8.slice(start, start + width * height * 4),
	};
	module._ast_free(picture);
	return answer;
}

// The first difference from what the row expects, or null.
function check(row, got) {
	if (row.reason !== undefined) {
		if (got.status === 0)
			return 'read as a picture';
		if (got.reason !== row.reason)
			return `reason "${got.reason}", not "${row.reason}"`;
		if (got.pixels !== null || got.translator !== '')
			return 'a refused file has pixels or an add-on';
		return null;
	}
	if (got.status !== 0)
		return `refused (${got.status}): ${got.reason}`;
	for (const [field, wanted] of [['translator', row.translator], ['format', row.format],
		['byName', row.byName === true]]) {
		if (got[field] !== wanted)
			return `${field} ${JSON.stringify(got[field])}, not ${JSON.stringify(wanted)}`;
	}
	const ppm = readPpm(row.ppm);
	if (got.width !== ppm.width || got.height !== ppm.height)
		return `${got.width} x ${got.height}, not ${ppm.width} x ${ppm.height}`;
	for (let i = 0; i < ppm.width * ppm.height; i++) {
		const rgba = got.pixels.subarray(4 * i, 4 * i + 4);
		const rgb = ppm.pixels.subarray(3 * i, 3 * i + 3);
		if (rgba[0] !== rgb[0] || rgba[1] !== rgb[1] || rgba[2] !== rgb[2] || rgba[3] !== 255)
			return `pixel ${i % ppm.width},${Math.floor(i / ppm.width)} is ${rgba.join(' ')}, ` +
				`not ${rgb.join(' ')} 255`;
	}
	return null;
}

AtariSt().then(module => {
	let failed = 0;
	// The roster loads every add-on, in name order, each with its info line.
	const loaded = [];
	for (let i = 0; module._ast_translator_name(i) !== 0; i++) {
		if (module.UTF8ToString(module._ast_translator_info(i)) !== '')
			loaded.push(module.UTF8ToString(module._ast_translator_name(i)));
	}
	const wanted = [...new Set(rows.filter(row => row.translator).map(row => row.translator))].sort();
	if (loaded.join() !== wanted.join()) {
		console.log(`FAIL the add-ons with info lines are ${loaded.join(', ')}, not ${wanted.join(', ')}`);
		failed++;
	}
	for (const row of rows) {
		const problem = check(row, read(module, row.file, fs.readFileSync(row.path)));
		console.log(`${problem === null ? 'ok' : 'FAIL'} ${row.file}${problem ? ': ' + problem : ''}`);
		failed += problem === null ? 0 : 1;
	}
	console.log(failed === 0 ? 'module: every check passed' : `module: ${failed} checks failed`);
	process.exitCode = failed === 0 ? 0 : 1;
}, error => {
	console.log(`FAIL the module did not start: ${error}`);
	process.exitCode = 1;
});

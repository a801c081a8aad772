// The page's decoder, in a worker of its own so that a large folder never
// holds up the page. The worker's script is the module's text (atari-st.js,
// which defines AtariSt) followed by this one.
//
// In: {id, name, bytes}, the file's bytes as an ArrayBuffer handed over.
// Out: first {ready: true, extensions, addOns: [{name, info}]} or {ready:
// false, reason}; then for
// each file {id, ok: true, translator, format, mime, byName, note, width,
// height, pixels} with the RGBA pixels as an ArrayBuffer handed over, or
// {id, ok: false, reason}.
'use strict';

const started = AtariSt().then(module => {
	const addOns = [];
	for (let i = 0; module._ast_translator_name(i) !== 0; i++) {
		addOns.push({name: module.UTF8ToString(module._ast_translator_name(i)),
			info: module.UTF8ToString(module._ast_translator_info(i))});
	}
	postMessage({ready: true, extensions: module.UTF8ToString(module._ast_extensions()), addOns});
	return module;
}, error => {
	postMessage({ready: false, reason: String(error)});
	throw error;
});

function read(module, name, bytes) {
	const nameSize = module.lengthBytesUTF8(name) + 1;
	const data = module._malloc(Math.max(bytes.length, 1));
	const text = module._malloc(nameSize);
	let picture = 0;
	if (data !== 0 && text !== 0) {
		module.HEAPU8.set(bytes, data);
		module.stringToUTF8(name, text, nameSize);
		picture = module._ast_read(data, bytes.length, text);
	}
	module._free(data);
	module._free(text);
	if (picture === 0)
		return {ok: false, reason: 'out of memory'};
	const string = get => module.UTF8ToString(get(picture));
	let answer;
	if (module._ast_status(picture) !== 0) {
		answer = {ok: false, reason: string(module._ast_reason)};
	} else {
		const width = module._ast_width(picture);
		const height = module._ast_height(picture);
		const start = module._ast_pixels(picture);
		answer = {
			ok: true,
			translator: string(module._ast_translator),
			format: string(module._ast_format),
			mime: string(module._ast_mime),
			byName: module._ast_by_name(picture) !== 0,
			note: string(module._ast_note),
			width,
			height,
			// A copy: the module's memory may move when it grows.
			pixels: module.HEAPU8.slice(start, start + width * height * 4).buffer,
		};
	}
	module._ast_free(picture);
	return answer;
}

onmessage = event => {
	const {id, name, bytes} = event.data;
	started.then(module => {
		let answer;
		try {
			answer = read(module, name, new Uint8Array(bytes));
		} catch (error) {
			// The module stopped (it aborts where C++ would throw); every
			// file from now on gets this reason.
			answer = {ok: false, reason: 'the decoder stopped: ' + error};
		}
		answer.id = id;
		postMessage(answer, answer.ok ? [answer.pixels] : []);
	}, error => postMessage({id, ok: false, reason: 'the add-ons did not start: ' + error}));
};

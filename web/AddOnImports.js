// Writes the names the page's module must export for the add-ons to load:
// every function and address that a side module imports and does not define
// itself, with the page's own exports (the first argument, comma-separated)
// before them, as the JSON list that em++ takes for EXPORTED_FUNCTIONS.
//
//	node AddOnImports.js OUTPUT PAGE_EXPORTS ADD_ON...
'use strict';
const fs = require('fs');

const [output, pageExports, ...addOns] = process.argv.slice(2);
const names = new Set(pageExports.split(',').filter(name => name !== ''));
for (const file of addOns) {
	const module = new WebAssembly.Module(fs.readFileSync(file));
	const own = new Set(WebAssembly.Module.exports(module).map(e => e.name));
	for (const wanted of WebAssembly.Module.imports(module)) {
		// The memory, the table and the stack and base addresses are the
		// loader's, not the module's.
		const code = wanted.module === 'env' && wanted.kind === 'function';
		const address = wanted.module === 'GOT.mem' || wanted.module === 'GOT.func';
		if ((code || address) && !own.has(wanted.name))
			names.add('_' + wanted.name);
	}
}
fs.writeFileSync(output, JSON.stringify([...names].sort()) + '\n');

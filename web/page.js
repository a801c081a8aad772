// The page: files in (picked, or dropped with their folders), one card each
// with the picture at its real size and zoomed, or the roster's reason; PNGs
// out, one at a time or all in one ZIP made here. The decoding runs in a
// worker made from the page's own text, since a page opened from a file may
// load no worker script from beside it.
'use strict';

(() => {
	const $ = id => document.getElementById(id);
	const cards = $('cards');
	const progress = $('progress');
	const zoom = $('zoom');
	const downloadAll = $('download-all');
	const clear = $('clear');

	// A few files in the worker at once keep it busy without reading a
	// whole folder into memory first.
	const kInFlight = 4;

	let pictureExtensions = null;  // from the roster, once the worker is up
	let decoderFailure = null;     // the reason every file gets once it stops
	const waiting = [];            // {file, path, walked, order}
	const pending = new Map();     // id -> {path, walked, size, order}
	let nextId = 1;
	let nextOrder = 0;
	const tally = {done: 0, pictures: 0, refused: 0, passed: 0, total: 0};

	// The module would fetch its own WebAssembly from the data: URL it keeps
	// it in, which the page's policy refuses as it refuses every fetch; with
	// no fetch to call, it decodes the URL itself.
	const worker = new Worker(URL.createObjectURL(new Blob(
		['(fetch => {\n', $('module-source').textContent, '\n;\n',
			$('worker-source').textContent, '\n})(undefined);\n'],
		{type: 'text/javascript'})));
	worker.onmessage = event => {
		const message = event.data;
		if ('ready' in message) {
			if (message.ready) {
				pictureExtensions = new Set(message.extensions.split(' '));
				$('add-ons').textContent = 'Read by ' + message.addOns.map(
					addOn => `${addOn.name} (${addOn.info})`).join(', ') + '.';
			} else
				decoderFailure = 'the add-ons did not start: ' + message.reason;
			pump();
			return;
		}
		const job = pending.get(message.id);
		if (job === undefined)  // settled when the worker stopped
			return;
		pending.delete(message.id);
		settle(job, message);
		pump();
	};
	// A worker that cannot run at all (or stops) answers nothing more: the
	// files it holds and all still to come get the reason.
	worker.onerror = event => {
		decoderFailure = 'the decoder stopped: ' + (event.message || 'no reason given');
		for (const job of pending.values())
			settle(job, {ok: false, reason: decoderFailure});
		pending.clear();
		pump();
	};

	function baseName(path) {
		return path.slice(path.lastIndexOf('/') + 1);
	}

	// The extension of a path's last name, lower case; a leading dot (a
	// hidden file's) starts none.
	function extensionOf(path) {
		const name = baseName(path);
		const dot = name.lastIndexOf('.');
		return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
	}

	function add(file, path, walked) {
		waiting.push({file, path, walked, order: nextOrder++});
		tally.total++;
		pump();
	}

	function pump() {
		if (decoderFailure !== null) {
			// Every file still to read gets the reason on its card.
			for (const job of waiting.splice(0))
				settle({path: job.path, walked: false, size: job.file.size, order: job.order},
					{ok: false, reason: decoderFailure});
		}
		while (pictureExtensions !== null && pending.size < kInFlight && waiting.length > 0) {
			const job = waiting.shift();
			const id = nextId++;
			pending.set(id, {path: job.path, walked: job.walked, size: job.file.size,
				order: job.order});
			job.file.arrayBuffer().then(
				bytes => worker.postMessage({id, name: baseName(job.path), bytes}, [bytes]),
				error => {
					const entry = pending.get(id);
					if (entry === undefined)  // settled when the worker stopped
						return;
					pending.delete(id);
					settle(entry, {ok: false, reason: 'cannot read the file: ' + error.message});
					pump();
				});
		}
		report();
	}

	function report() {
		const busy = waiting.length + pending.size;
		const parts = [];
		if (tally.pictures > 0)
			parts.push(`${tally.pictures} picture${tally.pictures === 1 ? '' : 's'}`);
		if (tally.refused > 0)
			parts.push(`${tally.refused} refused`);
		if (tally.passed > 0)
			parts.push(`${tally.passed} other file${tally.passed === 1 ? '' : 's'} passed over`);
		if (decoderFailure === null && pictureExtensions === null && busy > 0)
			progress.textContent = 'Starting the add-ons…';
		else if (busy > 0)
			progress.textContent = `Reading ${tally.done + 1} of ${tally.total}…` +
				(parts.length > 0 ? ` (${parts.join(', ')})` : '');
		else
			progress.textContent = parts.join(', ') + (parts.length > 0 ? '.' : '');
		downloadAll.disabled = busy > 0 || tally.pictures === 0;
		clear.disabled = busy > 0 || tally.total === 0;
	}

	function element(tag, className, text) {
		const made = document.createElement(tag);
		if (className)
			made.className = className;
		if (text !== undefined)
			made.textContent = text;
		return made;
	}

	function settle(job, answer) {
		tally.done++;
		// A file found in a folder that no add-on reads is passed over unless
		// its name says it is a picture, as the command-line converter does with folders.
		if (!answer.ok && job.walked && !pictureExtensions.has(extensionOf(job.path))) {
			tally.passed++;
			return;
		}
		const card = element('article', 'card');
		card.appendChild(element('h2', '', job.path));
		if (answer.ok) {
			tally.pictures++;
			card.classList.add('picture');
			const how = answer.byName ? `, known by its name: ${answer.note}` : '';
			card.appendChild(element('p', 'kind', `${answer.format} (${answer.translator})${how}`));
			card.appendChild(element('p', 'size',
				`${answer.width} × ${answer.height} pixels, ${job.size} bytes`));
			const image = new ImageData(new Uint8ClampedArray(answer.pixels), answer.width,
				answer.height);
			const views = element('div', 'views');
			for (const view of ['real', 'zoomed']) {
				const canvas = element('canvas', view);
				canvas.width = answer.width;
				canvas.height = answer.height;
				canvas.getContext('2d').putImageData(image, 0, 0);
				canvas.setAttribute('role', 'img');
				canvas.setAttribute('aria-label', view === 'real'
					? `${job.path} at its real size` : `${job.path} zoomed`);
				views.appendChild(canvas);
			}
			sizeZoomed(views.lastChild);
			card.appendChild(views);
			const button = element('button', 'download', 'Download PNG');
			button.type = 'button';
			button.setAttribute('aria-label', `Download ${job.path} as PNG`);
			button.addEventListener('click', () => {
				pngOf(card).then(blob => save(blob, pngName(job.path)),
					error => { progress.textContent = `${job.path}: ${error.message}`; });
			});
			card.appendChild(button);
			card.dataset.path = job.path;
		} else {
			tally.refused++;
			card.classList.add('refused');
			if (job.size !== undefined)  // a folder's card has none
				card.appendChild(element('p', 'size', `${job.size} bytes`));
			card.appendChild(element('p', 'reason', answer.reason));
		}
		// In the order the files came, whichever was read first.
		card.dataset.order = job.order;
		let after = cards.lastElementChild;
		while (after !== null && Number(after.dataset.order) > job.order)
			after = after.previousElementSibling;
		cards.insertBefore(card, after !== null ? after.nextSibling : cards.firstChild);
	}

	function sizeZoomed(canvas) {
		const factor = Number(zoom.value);
		canvas.style.width = `${canvas.width * factor}px`;
		canvas.style.height = `${canvas.height * factor}px`;
	}

	zoom.addEventListener('change', () => {
		for (const canvas of cards.querySelectorAll('canvas.zoomed'))
			sizeZoomed(canvas);
	});

	// The PNG of a card's picture: the browser's encoder, from the canvas at
	// its real size, every pixel opaque, so its bytes decode to the same
	// colours.
	function pngOf(card) {
		const canvas = card.querySelector('canvas.real');
		return new Promise((resolve, reject) => canvas.toBlob(
			blob => blob !== null ? resolve(blob) : reject(new Error('the PNG could not be made')),
			'image/png'));
	}

	// NAME.EXT becomes NAME.png.
	function pngName(path) {
		const dot = path.lastIndexOf('.');
		const slash = path.lastIndexOf('/');
		return (dot > slash + 1 ? path.slice(0, dot) : path) + '.png';
	}

	function save(blob, name) {
		const link = element('a');
		link.href = URL.createObjectURL(blob);
		link.download = name.slice(name.lastIndexOf('/') + 1);
		document.body.appendChild(link);
		link.click();
		link.remove();
		setTimeout(() => URL.revokeObjectURL(link.href), 60000);
	}

	downloadAll.addEventListener('click', async () => {
		const pictures = [...cards.querySelectorAll('.card.picture')];
		downloadAll.disabled = true;
		try {
			const entries = [];
			const taken = new Set();
			for (const [index, card] of pictures.entries()) {
				progress.textContent = `Making PNG ${index + 1} of ${pictures.length}…`;
				// Two pictures that would share a name both go in: the second
				// keeps its whole name, X.PC1.png beside X.png.
				let name = pngName(card.dataset.path);
				if (taken.has(name.toLowerCase()))
					name = card.dataset.path + '.png';
				for (let n = 2; taken.has(name.toLowerCase()); n++)
					name = `${card.dataset.path}.${n}.png`;
				taken.add(name.toLowerCase());
				entries.push({name, data: new Uint8Array(await (await pngOf(card)).arrayBuffer())});
			}
			save(makeZip(entries, new Date()), 'atari-st-pictures.zip');
			report();
		} catch (error) {
			progress.textContent = `The ZIP could not be made: ${error.message}`;
		} finally {
			downloadAll.disabled = false;
		}
	});

	clear.addEventListener('click', () => {
		cards.replaceChildren();
		for (const key of Object.keys(tally))
			tally[key] = 0;
		report();
	});

	// ZIP, stored (the PNGs are compressed already), names in UTF-8.
	const kCrcTable = (() => {
		const table = new Uint32Array(256);
		for (let n = 0; n < 256; n++) {
			let c = n;
			for (let k = 0; k < 8; k++)
				c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
			table[n] = c >>> 0;
		}
		return table;
	})();

	function crc32(bytes) {
		let c = 0xffffffff;
		for (let i = 0; i < bytes.length; i++)
			c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
		return (c ^ 0xffffffff) >>> 0;
	}

	function makeZip(entries, when) {
		// Without the ZIP64 extensions an archive holds at most 65535 entries
		// and offsets below 4 GiB; past them it would be corrupt.
		if (entries.length > 0xffff)
			throw new Error('more than 65535 pictures for one ZIP');
		const encoder = new TextEncoder();
		const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
		const date = ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
		const parts = [];
		const directory = [];
		let offset = 0;
		for (const entry of entries) {
			const name = encoder.encode(entry.name);
			const crc = crc32(entry.data);
			const size = entry.data.length;
			const header = new DataView(new ArrayBuffer(30));
			header.setUint32(0, 0x04034b50, true);   // local file header
			header.setUint16(4, 20, true);           // version needed: 2.0
			header.setUint16(6, 0x0800, true);       // names in UTF-8
			header.setUint16(8, 0, true);            // stored
			header.setUint16(10, time, true);
			header.setUint16(12, date, true);
			header.setUint32(14, crc, true);
			header.setUint32(18, size, true);
			header.setUint32(22, size, true);
			header.setUint16(26, name.length, true);
			header.setUint16(28, 0, true);
			const central = new DataView(new ArrayBuffer(46));
			central.setUint32(0, 0x02014b50, true);  // central directory entry
			central.setUint16(4, 20, true);          // made by: 2.0, MS-DOS
			central.setUint16(6, 20, true);
			central.setUint16(8, 0x0800, true);
			central.setUint16(10, 0, true);
			central.setUint16(12, time, true);
			central.setUint16(14, date, true);
			central.setUint32(16, crc, true);
			central.setUint32(20, size, true);
			central.setUint32(24, size, true);
			central.setUint16(28, name.length, true);
			central.setUint32(42, offset, true);     // the local header's offset
			parts.push(header, name, entry.data);
			directory.push(central, name);
			offset += 30 + name.length + size;
			if (offset > 0xffffffff)
				throw new Error('more than 4 GiB of pictures for one ZIP');
		}
		const directorySize = directory.reduce((sum, part) => sum + part.byteLength, 0);
		const end = new DataView(new ArrayBuffer(22));
		end.setUint32(0, 0x06054b50, true);          // end of central directory
		end.setUint16(8, entries.length, true);
		end.setUint16(10, entries.length, true);
		end.setUint32(12, directorySize, true);
		end.setUint32(16, offset, true);
		return new Blob([...parts, ...directory, end], {type: 'application/zip'});
	}

	// Files from a picker; a folder's keep their paths within it.
	for (const input of [$('files'), $('folder')]) {
		input.addEventListener('change', () => {
			for (const file of input.files) {
				const path = file.webkitRelativePath || file.name;
				add(file, path, file.webkitRelativePath !== '');
			}
			input.value = '';
		});
	}

	// Dropped files and folders, a folder with its subfolders and each
	// folder's entries in name order. Chromium's entries do not read a
	// dropped folder in a page opened from a file, so its file system
	// handles are asked first; other browsers have the entries.
	const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

	async function walkHandle(directory, path) {
		const children = [];
		for await (const child of directory.values())
			children.push(child);
		for (const child of children.sort(byName)) {
			const inner = `${path}/${child.name}`;
			if (child.kind === 'directory')
				await walkFolder(() => walkHandle(child, inner), inner);
			else
				add(await child.getFile(), inner, true);
		}
	}

	async function walkEntry(directory, path) {
		const reader = directory.createReader();
		const children = [];
		// The reader hands the entries over in batches, up to an empty one.
		for (;;) {
			const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
			if (batch.length === 0)
				break;
			children.push(...batch);
		}
		for (const child of children.sort(byName)) {
			const inner = `${path}/${child.name}`;
			if (child.isDirectory)
				await walkFolder(() => walkEntry(child, inner), inner);
			else
				add(await new Promise((resolve, reject) => child.file(resolve, reject)), inner, true);
		}
	}

	// A folder that cannot be read gets a card with the reason.
	async function walkFolder(walk, path) {
		try {
			await walk();
		} catch (error) {
			tally.total++;
			settle({path, walked: false, order: nextOrder++},
				{ok: false, reason: 'cannot read the folder: ' + error.message});
			report();
		}
	}

	document.addEventListener('dragover', event => {
		event.preventDefault();
		document.body.classList.add('dragging');
	});
	document.addEventListener('dragleave', event => {
		if (event.relatedTarget === null)
			document.body.classList.remove('dragging');
	});
	document.addEventListener('drop', event => {
		event.preventDefault();
		document.body.classList.remove('dragging');
		// What the drop holds is asked for at once: it is gone when the
		// handler returns.
		const dropped = [...event.dataTransfer.items].filter(item => item.kind === 'file')
			.map(item => ({
				file: item.getAsFile(),
				handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null,
				entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
			}));
		(async () => {
			for (const {file, handle, entry} of dropped) {
				const opened = handle !== null ? await handle.catch(() => null) : null;
				if (opened !== null && opened.kind === 'directory')
					await walkFolder(() => walkHandle(opened, opened.name), opened.name);
				else if (opened === null && entry !== null && entry.isDirectory)
					await walkFolder(() => walkEntry(entry, entry.name), entry.name);
				else if (file !== null)
					add(file, file.name, false);
			}
		})();
	});

	report();
})();

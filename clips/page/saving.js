// Saving: a line as the WAVE file of plomclips --export, a set of lines as one ZIP file,
// each handed to the browser to put in its download folder.

// A ZIP file's sizes and offsets are 32-bit, its count of entries 16-bit.
const ZIP_MOST_BYTES = 0xffffffff;
const ZIP_MOST_ENTRIES = 0xffff;
// General purpose bit 11: the entry's name is UTF-8.
const ZIP_UTF8_NAMES = 0x0800;
const MADE_ON_UNIX = (3 << 8) | 20;
// A regular file, rw-r--r--, in the high half of the external attributes.
const READABLE_FILE = 0o100644 * 0x10000;

// The WAVE file of plomclips --export: a 44-byte header, then the samples moved to
// unsigned 8-bit, with no pad byte.
function waveBytes(source, start, length, declaredRate) {
    const bytes = new Uint8Array(44 + length);
    const view = new DataView(bytes.buffer);
    const code = (at, text) => {
        for (let i = 0; i < 4; ++i) bytes[at + i] = text.charCodeAt(i);
    };
    code(0, "RIFF");
    view.setUint32(4, 36 + length, true);
    code(8, "WAVE");
    code(12, "fmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, 1, true);
    view.setUint32(24, declaredRate, true);
    view.setUint32(28, declaredRate, true);
    view.setUint16(32, 1, true);
    view.setUint16(34, 8, true);
    code(36, "data");
    view.setUint32(40, length, true);
    const samples = source.samples;
    for (let i = 0; i < length; ++i) bytes[44 + i] = samples[start + i] ^ 0x80;
    return bytes;
}

// A line's own file name, as export_name in clips/report.cpp gives it with --names
// characters: the character's name (or the file's stem where the source is no roster
// file), the number in two digits, "-x2" where it declares twice the rate. The two are kept alike.
function clipName(clip) {
    return clip.source.fileStem + "-" + String(clip.number).padStart(2, "0") + (clip.doubleBox.checked ? "-x2" : "") + ".wav";
}

function clipFile(clip) {
    const declaredRate = clip.doubleBox.checked ? rate * 2 : rate;
    return { name: clipName(clip), bytes: waveBytes(clip.source, clip.start, clip.length, declaredRate) };
}

const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
}

// A ZIP file of stored entries, their names in UTF-8, dated now; null where it cannot hold them.
function zipBytes(files) {
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((Math.max(now.getFullYear(), 1980) - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const encoder = new TextEncoder();
    const entries = files.map((file) => ({ name: encoder.encode(file.name), bytes: file.bytes, crc: crc32(file.bytes) }));
    const localSize = entries.reduce((sum, entry) => sum + 30 + entry.name.length + entry.bytes.length, 0);
    const centralSize = entries.reduce((sum, entry) => sum + 46 + entry.name.length, 0);
    if (entries.length > ZIP_MOST_ENTRIES || localSize + centralSize + 22 > ZIP_MOST_BYTES) return null;
    const zip = new Uint8Array(localSize + centralSize + 22);
    const view = new DataView(zip.buffer);
    let at = 0;
    // The fields that a local header and the central directory share, from "version needed".
    const common = (entry) => {
        view.setUint16(at, 20, true); // version 2.0
        view.setUint16(at + 2, ZIP_UTF8_NAMES, true);
        view.setUint16(at + 4, 0, true); // stored
        view.setUint16(at + 6, time, true);
        view.setUint16(at + 8, date, true);
        view.setUint32(at + 10, entry.crc, true);
        view.setUint32(at + 14, entry.bytes.length, true);
        view.setUint32(at + 18, entry.bytes.length, true);
        view.setUint16(at + 22, entry.name.length, true);
        view.setUint16(at + 24, 0, true); // no extra field
        at += 26;
    };
    for (const entry of entries) {
        entry.offset = at;
        view.setUint32(at, 0x04034b50, true);
        at += 4;
        common(entry);
        zip.set(entry.name, at);
        at += entry.name.length;
        zip.set(entry.bytes, at);
        at += entry.bytes.length;
    }
    for (const entry of entries) {
        view.setUint32(at, 0x02014b50, true);
        // Made on Unix by version 2.0, with the attributes of a file anyone may read: unzip
        // takes the names of an archive made on MS-DOS for its code page, whatever bit 11 says.
        view.setUint16(at + 4, MADE_ON_UNIX, true);
        at += 6;
        common(entry);
        // No comment, disk 0, no internal attributes, the external ones, then where the local header is.
        view.setUint32(at + 6, READABLE_FILE, true);
        view.setUint32(at + 10, entry.offset, true);
        at += 14;
        zip.set(entry.name, at);
        at += entry.name.length;
    }
    view.setUint32(at, 0x06054b50, true);
    view.setUint16(at + 8, entries.length, true);
    view.setUint16(at + 10, entries.length, true);
    view.setUint32(at + 12, centralSize, true);
    view.setUint32(at + 16, localSize, true);
    return zip;
}

// Hands a file to the browser to save, as a link to it would. Its URL is kept until
// the next file of the same kind, since the browser may read it after the click.
const savedUrls = {};
function download(kind, bytes, type, name) {
    if (savedUrls[kind]) URL.revokeObjectURL(savedUrls[kind]);
    savedUrls[kind] = URL.createObjectURL(new Blob([bytes], { type }));
    const link = element("a", { href: savedUrls[kind], download: name });
    document.body.append(link);
    link.click();
    link.remove();
}

function saveClip(clip) {
    const file = clipFile(clip);
    download("clip", file.bytes, "audio/wav", file.name);
}

// One ZIP file of the lines' own files under the name given; a name that two would share
// is told apart. Says in status where a ZIP file cannot hold them.
function saveLines(clips, name, status) {
    const used = new Set();
    const files = clips.map((clip) => {
        const file = clipFile(clip);
        for (let n = 2; used.has(file.name); ++n) file.name = clipName(clip).replace(/\.wav$/, ` (${n}).wav`);
        used.add(file.name);
        return file;
    });
    const zip = zipBytes(files);
    status.textContent = zip ? "" : "ZIP ファイルにできるのは4 GiBまで、65535個までです。";
    if (zip) download("set", zip, "application/zip", name + ".zip");
}

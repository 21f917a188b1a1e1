// Reads the PNG files that Chromium's screenshots are: 8 bits per channel, RGB or RGBA,
// not interlaced. Enough to look at the pixels, nothing more.
import zlib from "node:zlib";

export function readPng(buffer) {
    const signature = [137, 80, 78, 71, 13, 10, 26, 10];
    signature.forEach((byte, i) => {
        if (buffer[i] !== byte) throw new Error("not a PNG file");
    });
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    for (let at = 8; at < buffer.length; ) {
        const length = buffer.readUInt32BE(at);
        const type = buffer.toString("latin1", at + 4, at + 8);
        const body = buffer.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) {
                throw new Error(`PNG of a kind not read here: depth ${depth}, colour ${colour}`);
            }
            channels = colour === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(height * stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? pixels[y * stride + x - channels] : 0;
            const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - upLeft;
                const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
                predicted = a <= b && a <= c ? left : b <= c ? up : upLeft;
            }
            pixels[y * stride + x] = (line[x] + predicted) & 0xff;
        }
    }
    return {
        width,
        height,
        at(x, y) {
            const i = y * stride + x * channels;
            return { red: pixels[i], green: pixels[i + 1], blue: pixels[i + 2] };
        },
    };
}

// tubes.img booted in v86 under node, with Debian's SeaBIOS and its VGA BIOS:
//   1. it boots: the loader writes "starting TUBES.COM" to port 0xE9, and the
//      VGA shows 320 x 200 graphics;
//   2. keys other than Space (Enter, a letter, Escape) go in;
//   3. the VGA's pictures, as v86 would put them on a page, are written as
//      PNG files into OUT_DIR, one every few refreshes;
//   4. Space ends it, and "exit code 0" appears on port 0xE9.
// Each step prints an "ok:" line, a failure one "FAIL:" line and exit code 1.
// With SHOTS 0 it only waits for the loader's first report on port 0xE9 (the
// exit code, or why it stopped) and prints it as "report: LINE".
//
// v86 sets the retrace bit only at a refresh, which machine.mjs calls 70 times
// a second.
//
// Usage: node boot.mjs TUBES.IMG BIOS VGA_BIOS OUT_DIR SHOTS
import { writeFileSync } from "node:fs";
import { deflateSync, crc32 } from "node:zlib";
import { boot, waitFor as waitUntil } from "./machine.mjs";

const [image, bios, vgaBios, outDir, shotsArg] = process.argv.slice(2);
if (!outDir) {
    console.error("usage: node boot.mjs TUBES.IMG BIOS VGA_BIOS OUT_DIR SHOTS");
    process.exit(2);
}
const SHOTS = Number(shotsArg ?? 30);
const REFRESHES_BETWEEN_SHOTS = 5;
const WIDTH = 320;
const HEIGHT = 200;

// Scan codes, set 1: make, then break.
const KEYS = { enter: [0x1c, 0x9c], a: [0x1e, 0x9e], escape: [0x01, 0x81], space: [0x39, 0xb9] };

let pc;
function finish(code, line) {
    console.log(line);
    clearInterval(pc.timer);
    // v86's timers would keep node running; the verdict is in.
    process.exit(code);
}
const fail = (why) => finish(1, `FAIL: ${why}\n  port E9: ${JSON.stringify(pc.text)}`);

const consoleHas = (line) => pc.text.replace(/\r/g, "").split("\n").includes(line);
const waitFor = (test, seconds, why) => waitUntil(test, seconds, why, fail);

// The picture v86's screen adapter would draw from the layers the VGA hands
// it: each a rectangle of the VGA's image, the whole of its memory as pixels,
// placed on the screen (a start address or a split screen moves them).
let lastPicture = null;
function compose(vga, layers) {
    const picture = Buffer.alloc(WIDTH * HEIGHT * 3);
    for (const layer of layers) {
        const data = layer.image_data.data;
        const stride = layer.image_data.width;
        for (let row = 0; row < layer.buffer_height; row++) {
            const y = layer.screen_y + row;
            if (y < 0 || y >= HEIGHT) continue;
            for (let col = 0; col < layer.buffer_width; col++) {
                const x = layer.screen_x + col;
                if (x < 0 || x >= WIDTH) continue;
                const from = ((layer.buffer_y + row) * stride + layer.buffer_x + col) * 4;
                const to = (y * WIDTH + x) * 3;
                picture[to] = data[from];
                picture[to + 1] = data[from + 1];
                picture[to + 2] = data[from + 2];
            }
        }
    }
    return picture;
}

function png(rgb) {
    const chunk = (type, body) => {
        const length = Buffer.alloc(4);
        length.writeUInt32BE(body.length);
        const typed = Buffer.concat([Buffer.from(type, "ascii"), body]);
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(crc32(typed));
        return Buffer.concat([length, typed, crc]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(WIDTH, 0);
    header.writeUInt32BE(HEIGHT, 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    const rows = Buffer.alloc(HEIGHT * (1 + WIDTH * 3));
    for (let y = 0; y < HEIGHT; y++) {
        rgb.copy(rows, y * (1 + WIDTH * 3) + 1, y * WIDTH * 3, (y + 1) * WIDTH * 3);
    }
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(rows)),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

let emulator;
let vga;
pc = boot(image, bios, vgaBios, (v86, cpu, cpuVga) => {
    emulator = v86;
    vga = cpuVga;
    // Every picture the VGA hands its screen adapter is kept; the dummy
    // adapter under node would drop it.
    vga.screen.update_buffer = (layers) => {
        if (vga.graphical_mode && vga.screen_width === WIDTH && vga.screen_height === HEIGHT) {
            lastPicture = compose(vga, layers);
        }
    };
});
if (SHOTS === 0) {
    const reportLine = () => pc.text.replace(/\r/g, "").split("\n").slice(0, -1)
        .find((line) => /^(exit code|Not provided|Cannot read|TUBES\.COM is damaged)/.test(line));
    await waitFor(() => reportLine() !== undefined, 60, "the loader reported nothing");
    finish(0, `report: ${reportLine()}`);
}
await waitFor(() => consoleHas("starting TUBES.COM"), 60, "the loader did not start TUBES.COM");
console.log("ok: the loader started TUBES.COM");
await waitFor(() => lastPicture !== null, 30,
    `the screen did not change to 320x200 graphics (it is ${vga.screen_width}x${vga.screen_height})`);
console.log("ok: the screen shows 320x200 graphics");

for (const key of ["enter", "a", "escape"]) {
    emulator.keyboard_send_scancodes(KEYS[key]);
}
for (let shot = 1; shot <= SHOTS; shot++) {
    const due = pc.refreshes + REFRESHES_BETWEEN_SHOTS;
    await waitFor(() => pc.refreshes >= due, 10, "the refreshes stopped");
    if (pc.text.includes("exit code")) {
        fail("TUBES.COM ended after keys other than Space");
    }
    writeFileSync(`${outDir}/shot${String(shot).padStart(2, "0")}.png`, png(lastPicture));
}
console.log(`ok: still running after Enter, a letter and Escape; ${SHOTS} pictures taken`);

emulator.keyboard_send_scancodes(KEYS.space);
await waitFor(() => pc.text.includes("exit code") && pc.text.endsWith("\n"), 30,
    "TUBES.COM did not end after Space");
if (!consoleHas("exit code 0")) {
    fail("TUBES.COM ended with another exit code");
}
finish(0, "ok: Space ends it; port E9 shows exit code 0");

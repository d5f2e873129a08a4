// tubes.img in v86 under node, as the boot tests start it: Debian's SeaBIOS and
// VGA BIOS, the floppy first, and what a browser would give v86 that node does
// not. What each test watches and does comes on top (boot.mjs, ops.mjs).
//
// v86 draws its screen when its screen adapter asks, and sets the retrace bit
// of port 0x3DA only then: in a browser that is an animation frame. Under node
// nothing asks, so refresh() calls the VGA's refresh itself, 70 times a
// second, as a VGA's beam would come round.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { V86 } from "v86";

export const REFRESH_MS = 1000 / 70;

const bytes = (path) => {
    const data = readFileSync(path);
    return { buffer: data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) };
};

// The VGA keeps its picture in an ImageData, a browser's type: under node, a
// plain holder of the same three fields.
globalThis.ImageData ??= class ImageData {
    constructor(data, width, height) {
        this.data = data;
        this.width = width;
        this.height = height;
    }
};

// v86 looks for its WebAssembly beside the working directory unless told.
const wasmPath = join(dirname(createRequire(import.meta.url).resolve("v86")), "v86.wasm");

// Boots the image; calls loaded(emulator, cpu, vga) once v86 is ready, before
// it runs, for the caller to wrap its handlers. The text written to port 0xE9
// (the loader's reports) is in console.text, as it arrives; onByte, if set,
// sees each byte as it is written.
export function boot(image, bios, vgaBios, loaded) {
    const console = { text: "", onByte: null, refreshes: 0 };
    const emulator = new V86({
        wasm_path: wasmPath,
        bios: bytes(bios),
        vga_bios: bytes(vgaBios),
        fda: bytes(image),
        boot_order: 0x321, // the floppy first
        memory_size: 16 * 1024 * 1024,
        autostart: false,
        disable_speaker: true,
        disable_mouse: true,
    });
    emulator.add_listener("emulator-loaded", () => {
        const cpu = emulator.v86.cpu;
        const vga = cpu.devices.vga;
        cpu.io.register_write(0xe9, null, (byte) => {
            console.text += String.fromCharCode(byte);
            console.onByte?.(byte);
        });
        loaded(emulator, cpu, vga);
        console.timer = setInterval(() => {
            vga.screen_fill_buffer();
            console.refreshes++;
        }, REFRESH_MS);
        emulator.run();
    });
    return console;
}

// Resolves when test() holds, checked every refresh; calls fail(why) after
// `seconds`.
export function waitFor(test, seconds, why, fail) {
    return new Promise((resolve) => {
        const deadline = Date.now() + seconds * 1000;
        const poll = setInterval(() => {
            if (test()) {
                clearInterval(poll);
                resolve();
            } else if (Date.now() > deadline) {
                clearInterval(poll);
                fail(why);
            }
        }, REFRESH_MS);
    });
}

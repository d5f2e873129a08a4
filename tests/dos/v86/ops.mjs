// TUBES.COM's bus operations in v86, for bus_ops.py to hold against the
// recorder's: tubes.img booted under node (machine.mjs) with v86's port
// handlers and its VGA's display-memory handlers wrapped, every operation
// logged from the moment the loader says it starts TUBES.COM, in order, until
// the program has flipped its pages FLIPS times. One operation a line, in hex:
//   w PORT BYTE     a byte written to a port     W PORT WORD  a word
//   r PORT BYTE     a byte read from a port      s 3DA BYTE   Input Status #1
//   R ADDRESS BYTE  display memory read          M ADDRESS BYTE  written
// (an address as the CPU puts it on the bus, 0xA0000 up); x PORT VALUE a
// 16-bit read or a 32-bit access, which the program never makes (the VGA
// BIOS does, setting the mode).
//
// Usage: node ops.mjs TUBES.IMG BIOS VGA_BIOS LOG FLIPS
import { writeFileSync } from "node:fs";
import { boot, waitFor } from "./machine.mjs";

const [image, bios, vgaBios, logPath, flipsArg] = process.argv.slice(2);
if (!flipsArg) {
    console.error("usage: node ops.mjs TUBES.IMG BIOS VGA_BIOS LOG FLIPS");
    process.exit(2);
}
const FLIPS = Number(flipsArg);
const CRTC_INDEX = 0x3d4;
const START_ADDRESS_HIGH = 0x0c;
const INPUT_STATUS_1 = 0x3da;

let logging = false;
let flips = 0;
const lines = [];
const log = (kind, address, value) => {
    if (logging) {
        lines.push(`${kind} ${address.toString(16)} ${value.toString(16)}`);
    }
};

let pc;
const finish = (code, line) => {
    console.log(line);
    clearInterval(pc.timer);
    process.exit(code); // v86's timers would keep node running; the verdict is in
};
const fail = (why) => finish(1, `FAIL: ${why}\n  port E9: ${JSON.stringify(pc.text)}`);

pc = boot(image, bios, vgaBios, (emulator, cpu, vga) => {
    const io = cpu.io;
    const wrap = (name, kindOf) => {
        const original = io[name].bind(io);
        io[name] = name.startsWith("port_read")
            ? (port) => {
                  const value = original(port);
                  log(kindOf(port), port, value);
                  return value;
              }
            : (port, value) => {
                  log(kindOf(port, value), port, value);
                  if (logging && port === CRTC_INDEX && (value & 0xff) === START_ADDRESS_HIGH) {
                      flips++;
                  }
                  return original(port, value);
              };
    };
    wrap("port_write8", () => "w");
    wrap("port_write16", () => "W");
    wrap("port_write32", () => "x");
    wrap("port_read8", (port) => (port === INPUT_STATUS_1 ? "s" : "r"));
    wrap("port_read16", () => "x");
    wrap("port_read32", () => "x");
    const read = vga.vga_memory_read.bind(vga);
    const write = vga.vga_memory_write.bind(vga);
    vga.vga_memory_read = (address) => {
        const value = read(address);
        log("R", address, value);
        return value;
    };
    vga.vga_memory_write = (address, value) => {
        log("M", address, value);
        write(address, value);
    };
});
// The loader writes its line to port 0xE9 just before it jumps to the program.
pc.onByte = () => {
    logging ||= pc.text.replace(/\r/g, "").includes("starting TUBES.COM\n");
};

await waitFor(() => logging, 60, "the loader did not start TUBES.COM", fail);
await waitFor(() => flips >= FLIPS, 120, `the program flipped its pages fewer than ${FLIPS} times`, fail);
logging = false;
writeFileSync(logPath, lines.join("\n") + "\n");
finish(0, `ok: ${lines.length} bus operations logged in v86, ${flips} writes of the CRTC's index 0x0C among them`);

// boot_sum IMAGE: writes into the boot sector of IMAGE the sum that its loader
// checks before it starts TUBES.COM: the 16-bit sum, as little-endian words, of
// the program's sectors 1 to 12, stored at byte 508, just before the boot
// signature. The assembler leaves that word 0; the loader subtracts every word
// it read from it and starts the program only when nothing is left.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr long SECTOR_BYTES = 512;
constexpr long PROGRAM_BYTES = 12 * SECTOR_BYTES; // PROGRAM_SECTORS in boot.S
constexpr long SUM_OFFSET = 508;                  // program_sum in boot.S
constexpr long SIGNATURE_OFFSET = 510;

int fail(const char* image, const char* what) {
    std::fprintf(stderr, "boot_sum: %s: %s\n", image, what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: boot_sum IMAGE\n");
        return 2;
    }
    const char* image = argv[1];
    std::FILE* file = std::fopen(image, "r+b");
    if (file == nullptr) {
        return fail(image, std::strerror(errno));
    }
    std::array<uint8_t, SECTOR_BYTES + PROGRAM_BYTES> bytes{};
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!read) {
        std::fclose(file);
        return fail(image, "shorter than the boot sector and the program's 12 sectors");
    }
    // The loader reads its sum from a place the layout keeps free: a boot
    // sector whose signature or sum word is elsewhere is not the one this
    // tool was written for.
    if (bytes[SIGNATURE_OFFSET] != 0x55 || bytes[SIGNATURE_OFFSET + 1] != 0xAA || bytes[SUM_OFFSET] != 0 ||
        bytes[SUM_OFFSET + 1] != 0) {
        std::fclose(file);
        return fail(image, "no free sum word before the boot signature: boot.S and boot_sum disagree");
    }
    uint16_t sum = 0;
    for (long i = SECTOR_BYTES; i < SECTOR_BYTES + PROGRAM_BYTES; i += 2) {
        sum = static_cast<uint16_t>(sum + (bytes[i] | bytes[i + 1] << 8));
    }
    const std::array<uint8_t, 2> word{static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>(sum >> 8)};
    const bool written = std::fseek(file, SUM_OFFSET, SEEK_SET) == 0 &&
                         std::fwrite(word.data(), 1, word.size(), file) == word.size();
    if (std::fclose(file) != 0 || !written) {
        return fail(image, std::strerror(errno));
    }
    return 0;
}

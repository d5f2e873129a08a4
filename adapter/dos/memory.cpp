// memcpy and memset for TUBES.COM. No library is linked, yet g++ may still emit
// calls to these two for struct copies and clears, whatever -ffreestanding says.
// Written as string instructions rather than loops, which the compiler could
// turn back into calls to themselves. ES = DS throughout (adapter/dos/ops.cpp).
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return destination;
}

} // extern "C"

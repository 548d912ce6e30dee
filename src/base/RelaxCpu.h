// A hint to the processor inside a polling loop: the loop waits for another thread, so the
// core may save power and leave its sibling the pipeline.
#pragma once

namespace vellicor {

inline void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace vellicor

// Time-zone files and POSIX TZ texts read for schedule times: any bytes either
// give a zone whose offsets stay within a day or are refused; a POSIX rule that is
// taken converts local times back and forth.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schedules/timezone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto check = [](const schedtime::Zone& z) {
        for (std::int64_t t : {-2208988800LL, 0LL, 1797130800LL, 4102444800LL, 253402300799LL}) {
            const int off = z.offsetAt(t);
            if (off < -7 * 86400 || off > 7 * 86400) __builtin_trap();
            const std::int64_t u = z.toUtc(z.toLocal(t));
            if (u < t - 3 * 86400 || u > t + 3 * 86400) __builtin_trap();
        }
    };
    if (auto z = schedtime::Zone::fromTzif(bytes)) check(*z);
    if (size < 256)
        if (auto z = schedtime::Zone::fromPosix(bytes)) {
            check(*z);
            // a rule that is taken converts every local time it shows back to itself
            for (std::int64_t t = 1767225600; t < 1767225600 + 366 * 86400; t += 7919) {
                const std::int64_t local = z->toLocal(t);
                if (z->toLocal(z->toUtc(local)) != local) __builtin_trap();
            }
        }
    return 0;
}

// Any bytes read as a database file give entries or one ZR105 failure, and the look-up
// over whatever was read answers without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zrl/engine/fractionation_lookup.h"
#include "zrl/engine/zrdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zrl::engine::IsotopeDatabase db;
    auto r = zrl::engine::parse_database_file(db, "fuzz.zrdb", text);
    if (!r && r.error().code != "ZR105") std::abort();
    for (const auto& e : db.fractionations) {
        zrl::engine::FractionationQuery q;
        q.ratio = e.ratio;
        q.process = e.process;
        q.temperature = 300.0;
        q.ph = 7.0;
        (void)zrl::engine::find_fractionation(db, q);
    }
    return 0;
}

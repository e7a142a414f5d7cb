// The two options the host may edit: "Trojan check" and "Contempt value".
#include <cstddef>
#include <cstring>

#include "plugin/plugin.h"
#include "plugin/plugin_exports.h"

// The records hold pointers, so their layout is that of this 64-bit build
// (the host's copy must use the same):
//
// EngineOptions (32 bytes)           EngineOption (48 bytes)
//   0x00 u32 record size (32)          0x00 u32 entry size (48)
//   0x04 u32 header word, 0            0x04 u32 changed (current != default)
//   0x08 u32 header word 08            0x08 u32 type: 1 on/off, 2 integer
//   0x0c u32 header word 0c            0x0c u32 name length with its zero
//   0x10 u32 header word 10            0x10 ptr name text
//   0x14 u32 number of options         0x18 u32 value size (4)
//   0x18 ptr EngineOption array        0x1c i32 default
//                                      0x20 u64 current: the value (types 1
//                                           and 2, low 32 bits) or a pointer
//                                           to it (types above 2)
//                                      0x28 i32 minimum
//                                      0x2c i32 maximum
static_assert(sizeof(void*) == 8);
static_assert(sizeof(EngineOptions) == 32 && offsetof(EngineOptions, options) == 0x18);
static_assert(sizeof(EngineOption) == 48 && offsetof(EngineOption, name) == 0x10 &&
              offsetof(EngineOption, current) == 0x20 && offsetof(EngineOption, maximum) == 0x2c);

namespace {

char trojan_name[] = "Trojan check";
char contempt_name[] = "Contempt value";

EngineOption option_entries[2] = {
    {sizeof(EngineOption), 0, 1, sizeof(trojan_name), trojan_name, 4, 0, 0, 0, 1},
    {sizeof(EngineOption), 0, 2, sizeof(contempt_name), contempt_name, 4, 0, 0, -200, 200},
};
EngineOptions engine_options = {sizeof(EngineOptions), 0, 0, 0, 0, 2, option_entries};

int options_changed = 0;
int options_applied = 0;

inline int32_t CurrentValue(const EngineOption& o) { return static_cast<int32_t>(o.current); }

void CopyOptionValues(EngineOptions* own, const EngineOptions* copy) {
  if (!copy->options) return;
  for (uint32_t i = 0; i < own->count && i < copy->count; i++) {
    EngineOption& mine = own->options[i];
    const EngineOption& theirs = copy->options[i];
    if (mine.type != theirs.type) continue;
    mine.changed = theirs.changed;
    if (mine.type <= 2) {
      mine.current = static_cast<uint32_t>(theirs.current);
    } else if (mine.current && theirs.current) {
      std::memcpy(reinterpret_cast<void*>(mine.current), reinterpret_cast<const void*>(theirs.current),
                  mine.value_size);
    }
  }
}

}  // namespace

void ResetEngineOptions() {
  options_changed = 0;
  options_applied = 0;
}

void ApplyEngineOptions() {
  const EngineOption* o = engine_options.options;
  if (options_changed) {
    trojan_check = engine_options.count > 0 && o[0].changed ? CurrentValue(o[0]) : 0;
    drawscore = engine_options.count > 1 && o[1].changed ? CurrentValue(o[1]) : 0;
    options_applied = 0;
  } else if (!options_applied) {
    trojan_check = 0;
    drawscore = 0;
    options_applied = 1;
  }
}

extern "C" EngineOptions* Eng13() {
  if (line_record) {
    engine_options.header08 = host::Get32(line_record, host::kHeaderWord08);
    engine_options.header0c = host::Get32(line_record, host::kHeaderWord0c);
    engine_options.header10 = host::Get32(line_record, host::kHeaderWord10);
  }
  return &engine_options;
}

extern "C" int Eng14(const EngineOptions* copy) {
  options_changed = 0;
  if (!copy) return 0;
  CopyOptionValues(&engine_options, copy);
  for (uint32_t i = 0; i < engine_options.count; i++) {
    EngineOption& o = engine_options.options[i];
    if (o.type <= 2) o.changed = CurrentValue(o) != o.default_value;
    if (o.changed) options_changed = 1;
  }
  return static_cast<int>(engine_options.count * sizeof(EngineOption));
}

// What the host application sees of a plug-in: the exported functions (C
// names, looked up by name after loading the .eng) and the options records.
// Records of the host are byte arrays (see plugin.h for their offsets).
#pragma once

#include <cstdint>

extern "C" {

struct EngineOption {
  uint32_t entry_size;
  uint32_t changed;
  uint32_t type;
  uint32_t name_length;
  char* name;
  uint32_t value_size;
  int32_t default_value;
  uint64_t current;
  int32_t minimum;
  int32_t maximum;
};

struct EngineOptions {
  uint32_t record_size;
  uint32_t header04;
  uint32_t header08;
  uint32_t header0c;
  uint32_t header10;
  uint32_t count;
  EngineOption* options;
};

#define TUVRAK_EXPORT __attribute__((visibility("default")))
TUVRAK_EXPORT int Eng1(void* line, void* root_move, void* depth, void* nodes, void* memory,
                       int hash_kb, int unused);
TUVRAK_EXPORT int Eng2();
TUVRAK_EXPORT void Eng3();
TUVRAK_EXPORT int Eng4();
TUVRAK_EXPORT int Eng5();
TUVRAK_EXPORT const char* Eng6();
TUVRAK_EXPORT const char* Eng7();
TUVRAK_EXPORT int Eng8();
TUVRAK_EXPORT int Eng9(const void* think);
TUVRAK_EXPORT int Eng10();
TUVRAK_EXPORT void Eng11();
TUVRAK_EXPORT int Eng12();
TUVRAK_EXPORT EngineOptions* Eng13();
TUVRAK_EXPORT int Eng14(const EngineOptions* copy);
TUVRAK_EXPORT void Eng15();
TUVRAK_EXPORT const void* Eng19(int picture_type);
}

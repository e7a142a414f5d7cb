// Transposition table and pawn hash table storage.
#include "core/core.h"

HashEntry* hash_table_depth = nullptr;
HashEntry* hash_table_always = nullptr;
uint32_t hash_table_size = 0;
int log_hash_table_size = 0;
PawnHashEntry* pawn_hash_table = nullptr;
uint32_t pawn_hash_size = 0;
int log_pawn_hash_size = 0;
uint32_t hash_mask_depth = 0, hash_mask_always = 0, pawn_hash_mask = 0;
int8_t hash_age = 0;

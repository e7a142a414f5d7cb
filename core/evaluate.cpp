// Evaluate: the order of the evaluation terms and the lazy exit.
#include "core/core.h"

// Material only until the terms arrive.
int Evaluate(SearchTree* tree, int, int side, int, int) {
  const int s = tree->pos.material_evaluation;
  return side ? s : -s;
}

// Includes every record header so that this library compiles, and exports,
// all inline members of the records (see KINETRA_RECORD_API).
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_hierarchy_node.h"
#include "data_objects/bvh_lexeme_data.h"
#include "data_objects/bvh_lexing_data.h"

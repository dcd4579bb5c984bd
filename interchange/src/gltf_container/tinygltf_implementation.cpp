// tinygltf's implementation, for builds without a packaged tinygltf library
// (cross builds): compiled from its single header, without image loaders.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

#include "transport/Compressor.h"

namespace Veko::Base::Rpc {

struct Compressor::State {};

Compressor::Compressor() : m_state(std::make_unique<State>()) {}
Compressor::~Compressor() = default;

int Compressor::Compress(int, const char*, int, char*, int) { return -1; }
int Compressor::Decompress(int, const char*, int, char*, int) { return -1; }
int64_t Compressor::declaredLength(const char*, int) { return -1; }

}  // namespace Veko::Base::Rpc

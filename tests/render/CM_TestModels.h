// Model fixtures made at test time, and byte helpers over model files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/CM_Parser.h"

namespace cmtest {

// A model that uses every record the reader knows: objects with vertices,
// indices, a second set, materials (directly and in a material list, one
// without indices), roots and tracks; helpers, lights and cameras with
// tracks; a twelve-point shape; a bounding sphere; a file-level root and track.
std::string EveryChunkModel();

// The same model as records (what EveryChunkModel writes).
void FillEveryChunkModel(CMTreeClass& model);

// The chunks of a file written without position quirks, walked by header
// size + payload size.
struct ChunkAt {
    size_t at;
    uint32_t headerSize, payloadSize, type;
};
std::vector<ChunkAt> WalkChunks(const std::string& bytes);
// The offset of the nth chunk of that type (from 0); fails the test when absent.
size_t FindChunk(const std::string& bytes, uint32_t type, int nth = 0);

uint32_t GetU32(const std::string& bytes, size_t at);
void PutU32(std::string& bytes, size_t at, uint32_t value);
void PutFloat(std::string& bytes, size_t at, float value);

} // namespace cmtest

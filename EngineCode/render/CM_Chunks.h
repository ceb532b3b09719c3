// The chunk layout of ".cm" model files, shared by the reader (CM_Parser), the
// writer (CM_Writer) and the model builder.
//
// A file is a flat run of chunks; nesting is written with begin and end
// chunks. Every chunk starts with a header whose first field is its own size,
// so a type carries fields of its own after the common ones; the payload
// follows the header directly. All numbers are 32-bit little-endian.
#pragma once
#include <cstdint>
#include <string>

// Common header fields (byte offsets).
constexpr uint32_t CM_HEADER_SIZE = 0;  // header size in bytes, these fields included
constexpr uint32_t CM_PAYLOAD_SIZE = 4; // payload size in bytes
constexpr uint32_t CM_CHUNK_TYPE = 8;   // chunk type
constexpr uint32_t CM_COUNT = 12;       // the writer puts 1; the reader ignores it
constexpr uint32_t CM_THIRD_NAME = 16;  // string id of the third name
constexpr uint32_t CM_NAME = 20;        // string id of the name, or a count in data chunks
constexpr uint32_t CM_SECOND_NAME = 24; // string id of the second name, or an element size
constexpr uint32_t CM_MIN_HEADER = 12;  // size, payload size and type: what every chunk needs

constexpr uint32_t CHUNK_MATERIAL_BEGIN = 0x1;
constexpr uint32_t CHUNK_MATERIAL_END = 0x2;
constexpr uint32_t CHUNK_OBJECT_BEGIN = 0x4;
constexpr uint32_t CHUNK_OBJECT_END = 0x8;
constexpr uint32_t CHUNK_VERTICES = 0x10;
constexpr uint32_t CHUNK_SCENE = 0x20;
constexpr uint32_t CHUNK_STRING = 0x40;
constexpr uint32_t CHUNK_INDICES = 0x80;
constexpr uint32_t CHUNK_MATERIAL_LIST_BEGIN = 0x200;
constexpr uint32_t CHUNK_MATERIAL_LIST_END = 0x400;
constexpr uint32_t CHUNK_HELPER_BEGIN = 0x800;
constexpr uint32_t CHUNK_HELPER_END = 0x1000;
constexpr uint32_t CHUNK_STRING_LIST_BEGIN = 0x2000;
constexpr uint32_t CHUNK_STRING_LIST_END = 0x4000;
constexpr uint32_t CHUNK_HELPER_LIST_BEGIN = 0x8000;
constexpr uint32_t CHUNK_HELPER_LIST_END = 0x10000;
constexpr uint32_t CHUNK_LIGHT_LIST_BEGIN = 0x40000;
constexpr uint32_t CHUNK_LIGHT_LIST_END = 0x80000;
constexpr uint32_t CHUNK_LIGHT_BEGIN = 0x100000;
constexpr uint32_t CHUNK_LIGHT_END = 0x200000;
constexpr uint32_t CHUNK_FILE_END = 0x400000;
constexpr uint32_t CHUNK_BOUNDING_SPHERE = 0x800000;
constexpr uint32_t CHUNK_CAMERA_BEGIN = 0x1000000;
constexpr uint32_t CHUNK_CAMERA_END = 0x2000000;
constexpr uint32_t CHUNK_CAMERA_LIST_BEGIN = 0x4000000;
constexpr uint32_t CHUNK_CAMERA_LIST_END = 0x8000000;
constexpr uint32_t CHUNK_ANIMATION_ROOT = 0x10000000;
constexpr uint32_t CHUNK_ANIMATION_TRACK_BEGIN = 0x20000000;
constexpr uint32_t CHUNK_ANIMATION_TRACK_END = 0x40000000;
constexpr uint32_t CHUNK_LAST = 0x80000000;
constexpr uint32_t CHUNK_SHAPE_LIST_BEGIN = 0x40000001;
constexpr uint32_t CHUNK_SHAPE_LIST_END = 0x40000002;
constexpr uint32_t CHUNK_SHAPE_BEGIN = 0x40000003;
constexpr uint32_t CHUNK_SHAPE_END = 0x40000004;
constexpr uint32_t CHUNK_UV = 0x40000005;

// The header size each type needs for the fields it defines: the reader
// rejects a shorter header, the builder writes exactly this much.
constexpr uint32_t CM_SCENE_HEADER = 40; // the writer writes 60
constexpr uint32_t CM_OBJECT_HEADER = 152;
constexpr uint32_t CM_VERTICES_HEADER = 28;
constexpr uint32_t CM_INDICES_HEADER = 24; // the writer writes 28
constexpr uint32_t CM_UV_HEADER = 32;
constexpr uint32_t CM_MATERIAL_HEADER = 200;
constexpr uint32_t CM_HELPER_HEADER = 88;
constexpr uint32_t CM_LIGHT_HEADER = 60;
constexpr uint32_t CM_BOUNDING_SPHERE_HEADER = 92;
constexpr uint32_t CM_CAMERA_HEADER = 120;
constexpr uint32_t CM_ANIMATION_ROOT_HEADER = 36;
constexpr uint32_t CM_ANIMATION_TRACK_HEADER = 44;
constexpr uint32_t CM_SHAPE_HEADER = 108;

constexpr uint32_t CM_VERTEX_SIZE = 32; // position, normal, u, v
constexpr uint32_t CM_UV_SIZE = 8;      // u, v
constexpr uint32_t CM_KEY_SIZE = 88;    // one animation key
constexpr uint32_t CM_POINT_SIZE = 12;  // one shape point

// The type's name ("CHUNK_VERTICES"), or its value as eight upper-case
// hexadecimal digits for a type the format does not define.
std::string CMChunkName(uint32_t type);

// A header colour (four floats r, g, b, a) as an ARGB value: each component
// above 1 gives 255, below 0 (or not a number) 0, otherwise Trunc(v * 255 + 0.5).
uint32_t CMColourToARGB(const float rgba[4]);
// An ARGB value as the four floats the writer puts in a header (each byte / 255).
void CMARGBToColour(uint32_t argb, float rgba[4]);

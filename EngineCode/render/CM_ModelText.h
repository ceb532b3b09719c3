// A readable text form of models, for the model tool and for fixtures.
//
// A description is one statement a line ('#' starts a comment; names may be
// quoted, with \" \\ and \xNN escapes; text is UTF-8 and becomes
// Windows-1251):
//
//   scene <name> [colour 0xAARRGGBB]
//   object <name> [second <n>] [third <n>] [colour 0xAARRGGBB] [uv2]
//          [vectors <15 numbers>] [placement]            ... end
//       box <sx> <sy> <sz>            a box of that size about the origin
//       sphere <radius> [<segments> <rings>]
//       vertex <px py pz> <nx ny nz> <u v>
//       indices <i> ...               three a triangle
//       uv <u> <v>                    one pair of the second set
//       material <name> [second <n>] [kind <n>] [colours <c1> <c2> <c3>]
//                [map <file>] [mapname <n>] [selfillum <file>] [selfillumname <n>]
//                [opacity <file>] [opacityname <n>]
//                [faces <first triangle> <count>] [indices <i> ...]
//   helper <name> [second <n>] [third <n>] [position <x y z>] [placement]
//   light <name> [second <n>] [third <n>] [at <x y z>] [value <n>] [colour <r g b a>]
//   camera <name> [second] [third] [fourth <n>] [values <a b c>] [values2 <a b c d>] [placement]
//   bsphere <name> [second] [third] [centre <x y z>] radius <r> [placement]
//   shape <name> [second] [third] [fourth <n>] [values <6 numbers>] [placement] ... end
//       point <x y z>
//       circle <count> <radius>       points on a circle about the shape's origin
//   track <name> [second] [third] [frames <first> <last>] [value <n>]
//         [for object|helper|light|camera <name>]         ... end
//       key [word4 <n>] [weight <percent>] [word12 <n>] [placement]
//           [colour <r g b a>] [factor <f>]
//   root <name> [second] [third] [values <a b>] [for object <name>]
//
// A placement is any run of "at x y z", "rot x|y|z <degrees>", "scale <s>"
// (applied in the order written) or "matrix <12 numbers>" (the rows 1, 2, 3
// and the translation row). Generated vertices are placed by their object's
// matrix; an object's bounding box and pivot come from its vertices and matrix
// unless "vectors" gives all five header vectors. A helper's position, a
// sphere's centre and a light's position default to the placement's
// translation. "for" names the latest record of that kind and name; a track
// without it is a file-level track. A material without faces or indices takes
// every triangle of its object.
//
// The dump writes a model in this same form, every value explicit, so a
// dumped model builds back to the same records.
#pragma once
#include <string>

#include "render/CM_Parser.h"

// The model as a description. With `fileInfo`, a comment line with the file
// name, size and string count comes first, and the universal helpers follow
// as comments.
std::string CMDumpText(const CMTreeClass& model, bool fileInfo = true);

// Reads a description into the model's records (universal helpers included);
// false with "line N: ..." in `error` on a fault.
bool CMCompileDescription(const std::string& text, CMTreeClass& out, std::string& error);

// A description as the bytes of a ".cm" file.
bool CMBuildFromDescription(const std::string& text, std::string& bytes, std::string& error);

// Loading a model of 644,808 vertices (about 51 MB), beside a plain read of the same file:
// the difference is what the reader's chunk walk, checks and copies cost.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "platform/win/Files.h"
#include "render/CM_ModelBuilder.h"
#include "render/CM_Parser.h"

namespace {

// A grid object of 644,808 vertices and its triangles, with a second
// texture-coordinate set and two materials, written once for the run into the
// temporary folder and removed when the program ends.
class BenchModelFile {
public:
    BenchModelFile() {
        file = (std::filesystem::temp_directory_path() /
                ("zorv_bench_model_" + std::to_string(static_cast<long>(getpid())) + ".cm"))
                   .string();
        CMTreeClass t;
        t.sceneName = "bench";
        GeomObjStruct o;
        o.name = "grid";
        const uint32_t side = 804, rows = 802; // 804 x 802 = 644,808 vertices
        for (uint32_t j = 0; j < rows; ++j)
            for (uint32_t i = 0; i < side; ++i) {
                const float u = static_cast<float>(i) / side, v = static_cast<float>(j) / rows;
                o.vertices.push_back({{u * 100, v * 100, u * v}, {0, 0, 1}, u, v});
                o.texCoords2.push_back({v, u});
            }
        for (uint32_t j = 0; j + 1 < rows; ++j)
            for (uint32_t i = 0; i + 1 < side; ++i) {
                const uint32_t a = j * side + i, b = a + 1, c = a + side, d = c + 1;
                for (uint32_t k : {a, c, b, b, c, d})
                    o.indices.push_back(k);
            }
        const size_t half = o.indices.size() / 2 / 3 * 3;
        for (int m = 0; m < 2; ++m) {
            CMMaterialStruct mat;
            mat.name = m ? "b" : "a";
            mat.diffuseMap = CMMapStruct{"map", mat.name + ".dds"};
            mat.indices.assign(o.indices.begin() + (m ? half : 0),
                               m ? o.indices.end() : o.indices.begin() + half);
            o.materials.push_back(std::move(mat));
        }
        o.vertexCount = static_cast<uint32_t>(o.vertices.size());
        o.indexCount = static_cast<uint32_t>(o.indices.size());
        t.geomObjects.push_back(std::move(o));
        CMModelBuilder b;
        b.Model(t);
        b.SaveToFile(file);
    }
    ~BenchModelFile() { std::filesystem::remove(file); }
    BenchModelFile(const BenchModelFile&) = delete;
    BenchModelFile& operator=(const BenchModelFile&) = delete;

    std::string file;
};

const std::string& ModelFile() {
    static const BenchModelFile model;
    return model.file;
}

// The baseline: open, one read of the file's size into a buffer kept across
// iterations, close; what no loader can beat.
void BM_PlainRead(benchmark::State& state) {
    const std::string& file = ModelFile();
    const auto size = static_cast<size_t>(std::filesystem::file_size(file));
    std::vector<char> bytes(size);
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_RDONLY);
        const ssize_t n = fd < 0 ? -1 : read(fd, bytes.data(), size);
        if (fd >= 0) close(fd);
        if (n != static_cast<ssize_t>(size)) {
            state.SkipWithError("the model file did not read whole");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_LoadModel(benchmark::State& state) {
    const std::string& file = ModelFile();
    int64_t size = 0;
    for (auto _ : state) {
        CMTreeClass t;
        if (!t.LoadFromFile(file)) {
            state.SkipWithError("the model did not load");
            break;
        }
        size = t.fileSize;
        benchmark::DoNotOptimize(t.geomObjects.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    ResetErrorRouter();
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

} // namespace

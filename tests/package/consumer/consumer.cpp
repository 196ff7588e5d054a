// B = bandtile([1 2 3], 1, 1) by rows through the core: prints its row
// starts, columns and values, one line each; then the headers' version, as
// a string and as its three numbers, and the one its build passes in
// (BANDTILE_PACKAGE_VERSION: the CMake package's, or bandtile's project()'s
// inside another project).
#include <bandtile/bandtile.hpp>

#include <cstdio>
#include <vector>

int main() {
    const double a[] = {1, 2, 3};
    const auto A = bandtile::columnMajorView<double>(1, 3, bandtile::realValues(a));
    const bandtile::Geometry g = bandtile::bandGeometryOf(A.rows, A.cols, 1, 1);
    const auto S = bandtile::subblocks2Strip(A, g, bandtile::Order::Rows);
    const bandtile::Layout layout = bandtile::layOutBanded(S);
    std::vector<long> starts(static_cast<std::size_t>(g.D) + 1), columns(static_cast<std::size_t>(layout.entries));
    std::vector<double> values(columns.size());
    bandtile::strip2BandedSparse(S, layout,
                                 bandtile::CompressedTarget<long, double>{starts.data(), columns.data(),
                                                                          bandtile::realTarget(values.data())},
                                 {}, 2);
    for (const auto* line : {&starts, &columns}) {
        for (long v : *line) {
            std::printf("%ld ", v);
        }
        std::printf("\n");
    }
    for (double v : values) {
        std::printf("%g ", v);
    }
    std::printf("\n");
    std::printf("%s %d.%d.%d %s\n", BANDTILE_VERSION_STRING, BANDTILE_VERSION_MAJOR, BANDTILE_VERSION_MINOR,
                BANDTILE_VERSION_PATCH, BANDTILE_PACKAGE_VERSION);
    return 0;
}

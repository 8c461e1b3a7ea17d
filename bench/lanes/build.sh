# Sourced by the bench/lanes scripts from the top of the checkout: builds
# the Release lanes module and compiles the benchmark program bench/lanes/$1.cpp
# against it as $WORK/$1.
BUILD=build/lanes/bench-release
WORK=$PWD/$BUILD/lanes-bench
mkdir -p "$WORK"

scripts/bootstrap --lua
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target lanes >/dev/null
g++ -O2 -std=c++20 -Wall -Wextra -Werror -DLUA_COMPAT_ALL -DLUA_USE_LINUX -pthread \
  -I "$BUILD/third_party/lua-tam/src" -I src -o "$WORK/$1" "bench/lanes/$1.cpp" \
  "$BUILD/src/libs/lua/liblanes.a" "$BUILD/src/libs/lua/libluacore.a" -ldl -lm

# Shared by the build and test scripts: sourced, not run.

jobs=${JOBS:-$(nproc)}

# The framework's build of its helper tool is a nested "cmake --build", which reads this.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Newer kernels randomise the address space more than older sanitizer runtimes can map around.
no_aslr=()
if setarch "$(uname -m)" -R true 2> /dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

on_display() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1400x24" "$@"; fi
}

# The clang tree that scripts/sanitize.sh runs its AddressSanitizer tests in and scripts/fuzz.sh
# builds the fuzzer in: the framework compiles once for both, so both configure it alike. Line
# tables are all a sanitizer report needs, at a fraction of the cost of full debug information.
sanitized_tree=build/sanitized

configure_sanitized_tree() {
    CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$sanitized_tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DQUORVALE_BUILD_TESTS=ON -DQUORVALE_JUCE_ASSERTIONS=ON -DQUORVALE_WARNINGS_AS_ERRORS=ON \
        "${launcher[@]}" > /dev/null
}

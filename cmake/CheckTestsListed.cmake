# Every test source in the tree (tests/<module>/test_*.cpp) belongs to a test program: with the
# programs listed by hand, a forgotten file or folder would otherwise never build nor run.
#   cmake -DSOURCE_DIR=... -DLISTED=.../listed-sources.txt -P CheckTestsListed.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${LISTED}" listed)
file(GLOB found ${SOURCE_DIR}/tests/*/test_*.cpp)
set(missing "")
foreach(f IN LISTS found)
    if(NOT f IN_LIST listed)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
        list(APPEND missing "${rel}")
    endif()
endforeach()
if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "test sources no kx_add_test() lists (or in a folder tests/CMakeLists.txt "
        "does not add):\n  ${missing}")
endif()
list(LENGTH found n)
message(STATUS "${n} test sources, each in a test program")

# What a release (scripts/package) takes from the build besides the modules:
#
# - release.env in the build folder: the project's version and the maker's
#   name and copyright line, as the modules carry them, for the packages'
#   names and contents (a shell file of NAME='value' lines);
# - corvane_parameter_list, which prints both plug-ins' host parameters as
#   their processors report them (docs/manual/ParameterList.cpp), for the
#   manual's parameter table (packaging/build-manual). Built in the trees that
#   build the Linux modules without sanitizers.

configure_file("${PROJECT_SOURCE_DIR}/packaging/release.env.in" "${CMAKE_BINARY_DIR}/release.env" @ONLY)

if(WIN32 OR CORVANE_TSAN OR CORVANE_SANITIZE)
    return()
endif()

add_executable(corvane_parameter_list docs/manual/ParameterList.cpp)
target_link_libraries(corvane_parameter_list PRIVATE corvane_warnings corvane_sequencer_engine corvane_gate)

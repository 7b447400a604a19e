# The embedded resources of both editors, as one position-independent static
# library that each plug-in module links its own copy of:
# - the typefaces, taken from Debian's fonts-inter (OpenType) and
#   fonts-jetbrains-mono (TrueType), embedded under the names the look uses;
# - the wordmarks, the maker's logo and its small mark for the header,
#   rendered from the SVG sources in resources/images by rsvg-convert
#   (librsvg2-bin) at their pixel sizes.

find_program(CORVANE_RSVG_CONVERT rsvg-convert REQUIRED)

set(CORVANE_INTER_FONT_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Folder of Debian's Inter font files")
set(CORVANE_MONO_FONT_DIR "/usr/share/fonts/truetype/jetbrains-mono" CACHE PATH "Folder of Debian's JetBrains Mono font files")

set(corvane_resource_dir "${CMAKE_BINARY_DIR}/resources")
set(corvane_resource_files)
file(MAKE_DIRECTORY "${corvane_resource_dir}")

# Makes `output` from `source` with the given command: the build remakes it
# whenever the source changes, and configuring makes it when it is missing,
# because juce_add_binary_data wants every file to exist when it is set up.
function(corvane_add_resource output source)
    if(NOT EXISTS "${output}")
        execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Could not make ${output} from ${source}")
        endif()
    endif()
    add_custom_command(OUTPUT "${output}" COMMAND ${ARGN} DEPENDS "${source}" VERBATIM)
    set(corvane_resource_files ${corvane_resource_files} "${output}" PARENT_SCOPE)
endfunction()

# Source file, then the name it is embedded under.
set(corvane_font_files
    "${CORVANE_INTER_FONT_DIR}/Inter-Regular.otf" Inter-Regular.ttf
    "${CORVANE_INTER_FONT_DIR}/Inter-Medium.otf" Inter-Medium.ttf
    "${CORVANE_INTER_FONT_DIR}/Inter-SemiBold.otf" Inter-SemiBold.ttf
    "${CORVANE_INTER_FONT_DIR}/Inter-Bold.otf" Inter-Bold.ttf
    "${CORVANE_INTER_FONT_DIR}/Inter-ExtraBold.otf" Inter-ExtraBold.ttf
    "${CORVANE_MONO_FONT_DIR}/JetBrainsMono-Regular.ttf" JetBrainsMono-Regular.ttf
    "${CORVANE_MONO_FONT_DIR}/JetBrainsMono-Medium.ttf" JetBrainsMono-Medium.ttf)

while(corvane_font_files)
    list(POP_FRONT corvane_font_files source name)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Font file ${source} is missing: install fonts-inter and fonts-jetbrains-mono (scripts/setup-and-build does)")
    endif()
    corvane_add_resource("${corvane_resource_dir}/${name}" "${source}"
        ${CMAKE_COMMAND} -E copy "${source}" "${corvane_resource_dir}/${name}")
endwhile()

# Image source, then its width and height in pixels.
set(corvane_image_files
    corvanefreelogo 381 32
    corvanelogo 320 32
    velmoraaudiologo 300 150
    velmoraaudiomark 57 28)

while(corvane_image_files)
    list(POP_FRONT corvane_image_files name width height)
    set(svg "${PROJECT_SOURCE_DIR}/resources/images/${name}.svg")
    set(png "${corvane_resource_dir}/${name}.png")
    corvane_add_resource("${png}" "${svg}"
        "${CORVANE_RSVG_CONVERT}" --width=${width} --height=${height} --format=png --output "${png}" "${svg}")
endwhile()

juce_add_binary_data(corvane_resources
    NAMESPACE CorvaneResources
    HEADER_NAME CorvaneResources.h
    SOURCES ${corvane_resource_files})

# juce_add_binary_data regenerates only when its list of files changes; make
# it follow the files themselves too.
get_target_property(corvane_resource_sources corvane_resources SOURCES)
list(GET corvane_resource_sources 0 corvane_first_generated)
add_custom_command(OUTPUT "${corvane_first_generated}" APPEND DEPENDS ${corvane_resource_files})

set_target_properties(corvane_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

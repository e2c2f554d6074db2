# Build settings written into generated sources keep every value: quotes, backslashes, line breaks and
# an empty distribution. Run with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BuildSettings.cmake)

set(cases "1.0" "2.0 \"beta\"" "C:\\path\\" "two\nlines\ttab" "")
foreach(version IN LISTS cases)
  set(distribution "direct \"store\"")
  trelk_bundle_info_json(json "${version}" "42" "${distribution}")
  string(JSON read GET "${json}" CFBundleShortVersionString)
  string(JSON build GET "${json}" CFBundleVersion)
  string(JSON flavour GET "${json}" TrelkDistribution)
  if(NOT read STREQUAL version OR NOT build STREQUAL "42" OR NOT flavour STREQUAL distribution)
    message(FATAL_ERROR "the bundle information changed [${version}]: ${json}")
  endif()
endforeach()

trelk_bundle_info_json(json "1.0" "1" "")
string(JSON keys LENGTH "${json}")
if(NOT keys EQUAL 2)
  message(FATAL_ERROR "an empty distribution must leave its key out: ${json}")
endif()

trelk_c_string(text "a \"b\" c\\d")
if(NOT text STREQUAL "a \\\"b\\\" c\\\\d")
  message(FATAL_ERROR "a C string keeps quotes and backslashes escaped: ${text}")
endif()

# Sign-in domains as the engine reports host names.
foreach(case "accounts.google.com;xn--bcher-kva.example;a-1.b2.c|" "a.example;;b.example|"
             "bücher.example|bücher.example" "accounts.google.com;Apis.Google.com|Apis.Google.com"
             "accounts.google.com.|accounts.google.com." "-a.example|-a.example" "a_b.example|a_b.example"
             "[::1]|[::1]")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} domains)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  trelk_unreported_domain(found "${domains}")
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "the sign-in domains [${domains}] give [${found}], not [${expected}]")
  endif()
endforeach()

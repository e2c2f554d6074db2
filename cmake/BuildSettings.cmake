# Build settings as they are written into generated sources: escaped, so that any value stays itself.

# The value as the inside of a C string literal (without the quotes); JSON escapes these
# characters alike.
function(trelk_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The value as a JSON string, quotes included.
function(trelk_json_string out value)
  trelk_c_string(value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The bundle information dictionary; an empty distribution leaves its key out. Configuring fails if the
# result is not a JSON object, so a value can never silently empty the dictionary.
function(trelk_bundle_info_json out version build distribution)
  trelk_json_string(version_json "${version}")
  trelk_json_string(build_json "${build}")
  set(json "{\"CFBundleShortVersionString\": ${version_json}, \"CFBundleVersion\": ${build_json}")
  if(NOT distribution STREQUAL "")
    trelk_json_string(distribution_json "${distribution}")
    string(APPEND json ", \"TrelkDistribution\": ${distribution_json}")
  endif()
  string(APPEND json "}")
  string(JSON checked GET "${json}" CFBundleShortVersionString)
  if(NOT checked STREQUAL version)
    message(FATAL_ERROR "the bundle information does not keep TRELK_VERSION: ${json}")
  endif()
  set(${out} "${json}" PARENT_SCOPE)
endfunction()


# The first of the sign-in domains that the web engine never reports as written, or empty. The engine
# reports host names in lower-case ASCII, an international name in its ASCII form ("xn--..."), and the
# domains are compared with those texts exactly.
function(trelk_unreported_domain out domains)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  foreach(domain IN LISTS domains)
    if(NOT domain STREQUAL "" AND NOT domain MATCHES "^${label}(\\.${label})*$")
      set(${out} "${domain}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

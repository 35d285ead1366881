# CPack's External generator runs this with the install tree staged in
# CPACK_TEMPORARY_DIRECTORY; make_packages.py signs (when asked), sums and archives it.
# SOURCE_DATE_EPOCH, when set, is the time every file in the packages carries; otherwise
# the time of the commit the sources are checked out at.
if(NOT CPACK_BRIMLOX_WIXL)
    message(FATAL_ERROR "package: wixl was not found, and the MSI needs it (Debian: apt-get install wixl; "
                        "scripts/setup.sh installs it); configure again once it is installed")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C "${CPACK_BRIMLOX_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR epoch STREQUAL "")
        message(FATAL_ERROR "package: no git history to take the packages' time from; set SOURCE_DATE_EPOCH")
    endif()
endif()

set(out "${CPACK_TOPLEVEL_DIRECTORY}/out")
file(REMOVE_RECURSE "${out}")
execute_process(
    COMMAND "${CPACK_BRIMLOX_PYTHON}" "${CPACK_BRIMLOX_SOURCE_DIR}/packaging/make_packages.py"
            --stage "${CPACK_TEMPORARY_DIRECTORY}" --version "${CPACK_PACKAGE_VERSION}"
            --epoch "${epoch}" --out "${out}"
            --wxs "${CPACK_BRIMLOX_SOURCE_DIR}/packaging/brimtool.wxs"
            --wixl "${CPACK_BRIMLOX_WIXL}" --osslsigncode "${CPACK_BRIMLOX_OSSLSIGNCODE}"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "package: make_packages.py failed (exit ${rc})")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES
    "${out}/${CPACK_PACKAGE_FILE_NAME}-win64.zip" "${out}/${CPACK_PACKAGE_FILE_NAME}-x64.msi")

# Wget's message catalogs and the log-line patterns built from them.
add_library(norvex_wgetlog_catalog STATIC ${CMAKE_SOURCE_DIR}/src/wgetlog/catalog.cpp)
target_link_libraries(norvex_wgetlog_catalog PUBLIC norvex_support)

norvex_test(wgetlog_catalog_test ${CMAKE_SOURCE_DIR}/src/wgetlog/catalog_test.cpp)
if(TARGET wgetlog_catalog_test)
  target_link_libraries(wgetlog_catalog_test PRIVATE norvex_wgetlog_catalog norvex_regex)
  target_compile_definitions(wgetlog_catalog_test PRIVATE
                             NORVEX_WGET_I18N_LOGS="${CMAKE_SOURCE_DIR}/tests/data/wget-i18n")
endif()

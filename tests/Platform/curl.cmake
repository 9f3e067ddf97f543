# The HTTP client against a server of the test process on 127.0.0.1.
find_package(CURL REQUIRED)
tarq_test(Platform_curl FOLDER Platform KIND sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CurlTest.cpp
  LIBS Platform CURL::libcurl)

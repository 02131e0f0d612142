# The transaction root of tests and benches (support/Transaction.h), on the platform only: the bench build,
# which has no test support, includes this file too.
if(NOT TARGET zeqo_test_transaction)
  add_library(zeqo_test_transaction STATIC ${CMAKE_CURRENT_LIST_DIR}/Transaction.cpp)
  target_include_directories(zeqo_test_transaction PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(zeqo_test_transaction PUBLIC zeqo_platform)
endif()

target_sources(lumora_gui PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/imagepack16.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork.cpp)

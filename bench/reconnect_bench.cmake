# A known drive reconnected from the database cache against the big paced drive: bench/reconnect_bench.
if(TARGET zeb7sim AND TARGET zeb7_model)
  add_executable(reconnect_bench ${CMAKE_CURRENT_LIST_DIR}/reconnect_bench.cpp)
  target_link_libraries(reconnect_bench PRIVATE zeb7core zeb7sim)
  if(TARGET zeb7ctl)
    target_compile_definitions(reconnect_bench PRIVATE ZEB7CTL_PATH="$<TARGET_FILE:zeb7ctl>")
    add_dependencies(reconnect_bench zeb7ctl)
  endif()
endif()

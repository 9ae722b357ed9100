# What `cmake --install` puts on a machine: sehost in bin (installed by tools/sehost), the three
# plug-ins in lib/se-modules (where sehost looks for a bare plug-in name), the example patches in
# share/se-modules/examples. Other folders add their own rules beside these.
foreach(plugin panner2 audio_osc_a svar_filter_cascade)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/se-modules RUNTIME DESTINATION lib/se-modules)
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/se-modules/examples)

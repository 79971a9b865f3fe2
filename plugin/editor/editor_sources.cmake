# Sources of the editor, compiled into each flavour of the plug-in class (global properties,
# read by qn_plugin_flavour wherever it is called).
set(sources
  ${QN_ROOT}/plugin/editor/editing_actions.cpp
  ${QN_ROOT}/plugin/editor/editor_layout.cpp
  ${QN_ROOT}/plugin/editor/eq_graph.cpp
  ${QN_ROOT}/plugin/editor/help_texts.cpp
  ${QN_ROOT}/plugin/editor/view_state.cpp
)
set(definitions "")
set(libs "")
# The layout places the other controls and the text entry once they are built.
if(EXISTS "${QN_ROOT}/plugin/editor/knob.cpp")
  foreach(f backdrop band_slot buttons_menus context_help knob meters)
    list(APPEND sources ${QN_ROOT}/plugin/editor/${f}.cpp)
  endforeach()
  list(APPEND definitions QN_EDITOR_CONTROLS)
  # Knobs show and read physical values (plugin/editor/CMakeLists.txt).
  list(APPEND libs qn_editor_values)
endif()
if(EXISTS "${QN_ROOT}/graphics/itext_entry_control.cpp")
  list(APPEND definitions QN_TEXT_ENTRY_CONTROL)
endif()
set_property(GLOBAL PROPERTY QN_EDITOR_SOURCES "${sources}")
set_property(GLOBAL PROPERTY QN_EDITOR_DEFINITIONS "${definitions}")
set_property(GLOBAL PROPERTY QN_EDITOR_LIBS "${libs}")

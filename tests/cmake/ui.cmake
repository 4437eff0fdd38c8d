zentrova_add_test(tst_home_page_state LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_profile_creation LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_nxm_link_flow LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_new_profile_dialog LABEL integration UI TIMEOUT 120)
# These share the credential store's entries with the settings and catalogue-flow tests.
set_tests_properties(tst_profile_creation tst_nxm_link_flow tst_new_profile_dialog
  PROPERTIES RESOURCE_LOCK zentrova_credential_store)
zentrova_add_test(tst_prompt_host LABEL integration UI TIMEOUT 60)
# The dialogs drawn for real; they need the shared QML harness of tests/support.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/support/qml_harness.h)
  zentrova_add_test(tst_dialogs LABEL qml UI TIMEOUT 240)
  # The new-profile dialog reads the Nexus key from the credential store.
  set_tests_properties(tst_dialogs PROPERTIES RESOURCE_LOCK zentrova_credential_store)
endif()

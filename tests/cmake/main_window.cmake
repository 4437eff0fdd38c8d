# The main window's screens, building blocks, models and view rules.
zentrova_add_test(tst_view_rules LABEL unit LIBS zentrova_ui)
zentrova_add_test(tst_mod_card LABEL qml UI TIMEOUT 60)
target_compile_definitions(tst_mod_card PRIVATE ZENTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
zentrova_add_test(tst_visual_effects LABEL qml UI TIMEOUT 60)
zentrova_add_test(tst_main_window_models LABEL unit LIBS zentrova_ui)

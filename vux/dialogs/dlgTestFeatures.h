// The first page of the project property sheet: the test's identifiers and
// the flow conditions of the test point, edited in place.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlgTestFeatures : public vux_dialogs::vux_page {
    Q_OBJECT
public:
    dlgTestFeatures(vek::flowFeatures& flow, vek::vuxStr& str, bool read_only, QWidget* parent = nullptr);

    int UpdateData(int save) override;
    bool OnInitDialog() override;

private:
    void restore_copy() override;
    void DoDataExchange(vux_dialogs::exchange& dx);

    vek::flowFeatures& flow;
    vek::vuxStr& str;

    // Edit texts.
    std::string file, test_id, model_id, test_point_id, p_unit, t_unit;

    // Copy taken at initialisation.
    struct copy {
        std::string file, test_id, model_id, test_point_id;
        vek::flowFeatures flow;
    } saved;

    QLineEdit *file_edit, *test_id_edit, *model_id_edit, *test_point_id_edit;
    QLineEdit *mach_edit, *alpha_edit, *beta_edit;
    QLineEdit *p_unit_edit, *wind_off_p_edit, *static_p_edit, *dynamic_p_edit;
    QLineEdit *t_unit_edit, *wind_off_t_edit, *wind_on_t_edit;
};

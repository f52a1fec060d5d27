-- The product's own tables that the settings tool reads and writes. The main program creates
-- them; the tests, the demo and the provisioning helper create them from this file when missing.
create table av_ini (
    i_user varchar(20),
    i_group varchar(40),
    i_entry varchar(40),
    i_value varchar(255)
);
create table sysopr (
    userid varchar(40),
    Password varchar(255)
);

-- The line's record of KestrelFlash stations, schema version 1.
-- Applied by the line's admin, as the owner of the database:
--   psql -v ON_ERROR_STOP=1 -d kestrelflash -f schema.sql
-- Applying it again changes nothing. A station says plainly when the
-- server's version is older or newer than the one it was built for.
--
-- Roles (without login; the admin grants them to the login roles):
--   kf_station  records its board runs and claims serial numbers, through
--               the functions below only: it reads no other station's rows.
--   kf_report   reads every row and the report views.

BEGIN;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'kf_station') THEN
        CREATE ROLE kf_station NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'kf_report') THEN
        CREATE ROLE kf_report NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS kf;
REVOKE ALL ON SCHEMA kf FROM PUBLIC;
GRANT USAGE ON SCHEMA kf TO kf_station, kf_report;

CREATE TABLE IF NOT EXISTS kf.schema_version (
    version integer NOT NULL
);
INSERT INTO kf.schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT FROM kf.schema_version);

-- One row per board run, keyed by the run id the station gave it.
CREATE TABLE IF NOT EXISTS kf.board_runs (
    run_id         uuid PRIMARY KEY,
    station        text NOT NULL,
    pc             text NOT NULL,
    port           text,
    serial         text,
    -- false: scanned while the server was away, checked only on arrival
    serial_checked boolean NOT NULL,
    code           integer NOT NULL,   -- the run's exit code (0: written)
    outcome        text NOT NULL,
    cause          text,
    started        timestamptz NOT NULL,
    seconds        numeric(10, 1) NOT NULL,
    model          text,
    target_id      text,
    rom_before     text,
    rom_after      text,
    image_sha256   text,
    -- an earlier run that wrote this serial, found when this row arrived
    duplicate_of   uuid,
    db_user        text NOT NULL DEFAULT session_user,
    received       timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS board_runs_written_serial ON kf.board_runs (serial) WHERE code = 0;
CREATE INDEX IF NOT EXISTS board_runs_started ON kf.board_runs (started);

-- A serial a station is writing now. A claim older than the longest run
-- (a station that went away mid-board) no longer holds.
CREATE TABLE IF NOT EXISTS kf.serial_claims (
    serial  text PRIMARY KEY,
    station text NOT NULL,
    run_id  uuid NOT NULL,
    claimed timestamptz NOT NULL DEFAULT now()
);

REVOKE ALL ON ALL TABLES IN SCHEMA kf FROM PUBLIC;
GRANT SELECT ON kf.board_runs TO kf_report;

CREATE OR REPLACE FUNCTION kf.schema_version() RETURNS integer
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$ SELECT max(version) FROM kf.schema_version $$;

-- The scan's one step: 'free' (claimed now for this run), 'written' (a run
-- wrote it OK before) or 'running' (another station claimed it and has not
-- finished), with that station and since when. again = true: the person at
-- the line confirmed a second write; the claim is taken anyway.
CREATE OR REPLACE FUNCTION kf.claim_serial(p_serial text, p_station text, p_run_id uuid, p_again boolean,
                                           OUT state text, OUT station text, OUT since timestamptz)
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    -- Two stations scanning one serial at the same moment take turns here.
    PERFORM pg_advisory_xact_lock(hashtext('kf.serial:' || p_serial));
    IF NOT p_again THEN
        SELECT 'written', r.station, r.started INTO state, station, since
            FROM kf.board_runs r WHERE r.serial = p_serial AND r.code = 0 ORDER BY r.started DESC LIMIT 1;
        IF FOUND THEN
            RETURN;
        END IF;
        SELECT 'running', c.station, c.claimed INTO state, station, since
            FROM kf.serial_claims c
            WHERE c.serial = p_serial AND c.station <> p_station AND c.claimed > now() - interval '15 minutes';
        IF FOUND THEN
            RETURN;
        END IF;
    END IF;
    INSERT INTO kf.serial_claims AS c (serial, station, run_id) VALUES (p_serial, p_station, p_run_id)
        ON CONFLICT (serial) DO UPDATE SET station = EXCLUDED.station, run_id = EXCLUDED.run_id, claimed = now();
    state := 'free';
    station := p_station;
    since := now();
END
$$;

-- Records one run (the station's outbox entry as JSON): 'new', 'replay'
-- (this run id is in already: nothing changes) or 'duplicate' (new, but its
-- serial was not checked at the scan and another run had written it).
CREATE OR REPLACE FUNCTION kf.record_board_run(p_run jsonb) RETURNS text
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_run_id  uuid := (p_run->>'runId')::uuid;
    v_serial  text := nullif(p_run->>'serial', '');
    v_checked boolean := NOT coalesce((p_run->>'serialUnchecked')::boolean, false);
    v_code    integer := (p_run->>'code')::integer;
    v_earlier uuid;
BEGIN
    IF v_serial IS NOT NULL THEN
        PERFORM pg_advisory_xact_lock(hashtext('kf.serial:' || v_serial));
        IF v_code = 0 THEN
            SELECT r.run_id INTO v_earlier FROM kf.board_runs r
                WHERE r.serial = v_serial AND r.code = 0 AND r.run_id <> v_run_id ORDER BY r.started LIMIT 1;
        END IF;
    END IF;
    INSERT INTO kf.board_runs (run_id, station, pc, port, serial, serial_checked, code, outcome, cause, started,
                               seconds, model, target_id, rom_before, rom_after, image_sha256, duplicate_of)
        VALUES (v_run_id, coalesce(p_run->>'station', ''), coalesce(p_run->>'pc', ''), p_run->>'port', v_serial,
                v_checked, v_code, coalesce(p_run->>'outcome', ''), p_run->>'cause',
                (p_run->>'started')::timestamptz, (p_run->>'seconds')::numeric, p_run->>'model',
                p_run->>'targetId', p_run->>'romBefore', p_run->>'romAfter', p_run->>'imageSha256',
                CASE WHEN v_checked THEN NULL ELSE v_earlier END)
        ON CONFLICT (run_id) DO NOTHING;
    IF NOT FOUND THEN
        RETURN 'replay';
    END IF;
    DELETE FROM kf.serial_claims c WHERE c.run_id = v_run_id;
    RETURN CASE WHEN NOT v_checked AND v_earlier IS NOT NULL THEN 'duplicate' ELSE 'new' END;
END
$$;

REVOKE ALL ON FUNCTION kf.claim_serial(text, text, uuid, boolean), kf.record_board_run(jsonb),
    kf.schema_version() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kf.claim_serial(text, text, uuid, boolean), kf.record_board_run(jsonb),
    kf.schema_version() TO kf_station;
GRANT EXECUTE ON FUNCTION kf.schema_version() TO kf_report;

-- The shift report per station and day: first-pass yield (the first run of
-- each serial written OK), cycle time, duplicates found afterwards.
CREATE OR REPLACE VIEW kf.shift_report AS
    WITH runs AS (
        SELECT r.*, row_number() OVER (PARTITION BY coalesce(r.serial, r.run_id::text) ORDER BY r.started) AS attempt
        FROM kf.board_runs r
    )
    SELECT station,
           (started AT TIME ZONE 'UTC')::date AS day,
           count(*) AS boards,
           count(*) FILTER (WHERE code = 0) AS ok,
           count(*) FILTER (WHERE code <> 0) AS ng,
           round(count(*) FILTER (WHERE attempt = 1 AND code = 0)::numeric
                 / nullif(count(*) FILTER (WHERE attempt = 1), 0), 4) AS first_pass_yield,
           percentile_cont(0.5) WITHIN GROUP (ORDER BY seconds) AS cycle_median_s,
           percentile_cont(0.95) WITHIN GROUP (ORDER BY seconds) AS cycle_p95_s,
           count(*) FILTER (WHERE duplicate_of IS NOT NULL) AS duplicates_found_afterwards
    FROM runs
    GROUP BY station, (started AT TIME ZONE 'UTC')::date;

-- The NG runs by cause, per station and day.
CREATE OR REPLACE VIEW kf.ng_causes AS
    SELECT station, (started AT TIME ZONE 'UTC')::date AS day, code, outcome, cause, count(*) AS boards
    FROM kf.board_runs WHERE code <> 0
    GROUP BY station, (started AT TIME ZONE 'UTC')::date, code, outcome, cause;

-- Each station's last word: a station that went quiet shows here.
CREATE OR REPLACE VIEW kf.stations AS
    SELECT station, count(*) AS boards, max(started) AS last_started, max(received) AS last_received
    FROM kf.board_runs GROUP BY station;

GRANT SELECT ON kf.shift_report, kf.ng_causes, kf.stations TO kf_report;

COMMIT;

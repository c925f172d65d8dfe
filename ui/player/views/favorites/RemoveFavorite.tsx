import { Button, Notice } from "../../../foundation/components";
import { FormShell, useFrameActions, useFrameLocation, useRecord } from "../../../foundation/frame";
import { favoriteNames, useRemoveFavorite } from "./data";

/** Body of the overlay `remove-favorite`: confirms and removes one favourite worker. */
export default function RemoveFavorite() {
  const { params } = useFrameLocation();
  const { close, notify } = useFrameActions();
  const name = params.favorite ?? "";
  const isFavorite = favoriteNames(useRecord("favorite")).includes(name);
  const removal = useRemoveFavorite();

  const submit = async () => {
    if (await removal.run(name)) {
      close();
      notify("已取消收藏");
    }
  };

  return (
    <FormShell dirty={false} validate={() => ({})} onSubmit={submit} aria-label="取消收藏">
      {({ submitting }) => (
        <>
          <p>{`确定从我的收藏移除「${name}」？`}</p>
          {removal.error ? <Notice tone="warning" icon="alert">{removal.error}</Notice> : null}
          <div className="orvex-overlay-form__actions">
            <Button type="button" onClick={close}>取消</Button>
            <Button type="submit" variant="danger" disabled={submitting || !isFavorite}>{submitting ? "正在保存…" : "取消收藏"}</Button>
          </div>
        </>
      )}
    </FormShell>
  );
}
